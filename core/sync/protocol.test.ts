// The client's side of the constants shared with the server (protocol.json): the server's tests
// check theirs against the same file, so neither side can change one alone.
import { describe, expect, it } from "vitest";
import protocol from "./protocol.json";
import { CLIENT_HEADER, PULL_LIMIT } from "./api";
import { KNOWN_SYNC_CODES } from "./error";
import { CLOSE_UNAUTHORIZED, LIVE_PROTOCOL, PING_FRAME, PING_MS } from "./live";
import {
  DAILY_GOAL_MAX,
  ID_RULE,
  MISSING_QUERY,
  NOTE_CONTENT_MAX,
  NOTE_IMAGES_MAX,
  NOTE_TITLE_MAX,
  PUSH_BATCH_CHANGES,
} from "./limits";
import { WIRE_TIME_MAX, parseLiveMessage } from "./wire";

describe("constants shared with the server", () => {
  const { live, http, limits } = protocol;

  it.each([
    ["subprotocol", LIVE_PROTOCOL, live.subprotocol],
    ["close code of a revoked socket", CLOSE_UNAUTHORIZED, live.close_revoked],
    ["ping frame", PING_FRAME, live.ping],
    ["client header", CLIENT_HEADER, http.client_header],
    ["note content", NOTE_CONTENT_MAX, limits.note_content_max],
    ["note title", NOTE_TITLE_MAX, limits.note_title_max],
    ["note images", NOTE_IMAGES_MAX, limits.note_images_max],
    ["daily goal", DAILY_GOAL_MAX, limits.daily_goal_max],
    ["time", WIRE_TIME_MAX, limits.time_ms_max],
  ])("%s is the same", (_name, ours, shared) => {
    expect(ours).toBe(shared);
  });

  it.each([
    ["pull page", PULL_LIMIT, limits.pull_limit_max],
    ["push batch", PUSH_BATCH_CHANGES, limits.push_changes_max],
    ["missing-blob query", MISSING_QUERY, limits.missing_hashes_max],
    // A ping must come well before the server gives up on a quiet socket.
    ["ping interval", PING_MS * 2, live.socket_idle_ms],
  ])("%s stays within the server's bound", (_name, ours, bound) => {
    expect(ours).toBeLessThanOrEqual(bound);
  });

  it("accepts ids of exactly the lengths the server does", () => {
    for (const [length, ok] of [
      [limits.id_length_min - 1, false],
      [limits.id_length_min, true],
      [limits.id_length_max, true],
      [limits.id_length_max + 1, false],
    ] as const)
      expect(ID_RULE.test("a".repeat(length)), `length ${length}`).toBe(ok);
  });

  it("knows every error code the server sends, and reads its pong as no notice", () => {
    const known: readonly string[] = KNOWN_SYNC_CODES;
    expect(protocol.error_codes.filter((c) => !known.includes(c))).toEqual([]);
    expect(parseLiveMessage(live.pong)).toBeNull();
  });
});
