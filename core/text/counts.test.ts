import { describe, expect, it } from "vitest";
import { countChars } from "./index";

describe("countChars", () => {
  it.each([
    ["spaces are not counted", "ab c", 3],
    ["ideographic space", "a\u3000b", 2],
    ["note link counts its label and brackets", "[会议](tb://note/x1)", 4],
    ["emoji counts as two", "😀", 2],
    ["all uncounted white space", " \t\n\v\f\r\u00a0\u3000\u2028\u2029\ufeff", 0],
    ["ordinary link target counts", "[a](b)", 6],
    ["link target without closing paren counts", "(tb://note/x1", 13],
    ["empty id is no link", "(tb://note/)", 12],
    ["id of 65 characters is no target", "(tb://note/" + "a".repeat(65) + ")", 77],
    ["tags and marks count", "# #工作", 4],
    ["empty", "", 0],
  ])("%s", (_name, text, n) => {
    expect(countChars(text)).toBe(n);
  });
});
