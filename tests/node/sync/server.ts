// Runs the real tamblor-server on a loopback port with a temporary data directory, for the sync
// tests, the fuzzer and the benchmark. Every process started here is ended by its pid.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const SERVER_BIN = resolve(process.env.TB_SERVER_BIN ?? "build/bin/tamblor-server");

/** Throws when the binary is missing: the server tests must fail, not skip, without it. */
export function requireServerBinary(): string {
  if (!existsSync(SERVER_BIN))
    throw new Error(`tamblor-server not found at ${SERVER_BIN} (set TB_SERVER_BIN or run make build)`);
  return SERVER_BIN;
}

/**
 * A free loopback port outside the kernel's ephemeral range. A test server that is killed and
 * restarts on its port leaves it free for a moment; a port handed out by bind(0) to another test
 * in that moment would take it over.
 */
export async function freePort(): Promise<number> {
  for (;;) {
    const port = PORT_LOW + Math.floor(Math.random() * (PORT_HIGH - PORT_LOW));
    if (await canListen(port)) return port;
  }
}

const PORT_LOW = 20_000;
const PORT_HIGH = 32_000;

function canListen(port: number): Promise<boolean> {
  return new Promise((ok) => {
    const s = createServer();
    s.once("error", () => ok(false));
    s.listen(port, "127.0.0.1", () => s.close(() => ok(true)));
  });
}

export interface ServerOptions {
  readonly registration?: "open" | "invite" | "closed";
  readonly extraArgs?: readonly string[];
}

const START_WAIT_MS = 15_000;

/** Servers still running when the test process goes: ended with it, never left behind. */
const running = new Set<ChildProcess>();
process.once("exit", () => {
  for (const c of running) c.kill("SIGKILL");
});

export class TestServer {
  private child: ChildProcess | null = null;
  readonly url: string;
  private stderr = "";

  private constructor(
    readonly port: number,
    readonly dataDir: string,
    private readonly opts: ServerOptions,
  ) {
    this.url = `http://127.0.0.1:${port}`;
  }

  static async start(opts: ServerOptions = {}): Promise<TestServer> {
    requireServerBinary();
    const dir = mkdtempSync(join(tmpdir(), "tb-sync-"));
    const s = new TestServer(await freePort(), dir, opts);
    await s.launch();
    return s;
  }

  get pid(): number | undefined {
    return this.child?.pid;
  }

  get log(): string {
    return this.stderr;
  }

  async launch(): Promise<void> {
    // Every device of a test signs in from the loopback address: the per-address sign-in limits
    // are lifted (a test of them passes its own; a later flag wins).
    const generous = ["--sign-ins-per-address", "1000000", "--registrations-per-address", "1000000"];
    const args = [
      "serve",
      "--listen",
      `127.0.0.1:${this.port}`,
      "--data",
      this.dataDir,
      "--registration",
      this.opts.registration ?? "open",
      ...generous,
      ...(this.opts.extraArgs ?? []),
    ];
    const child = spawn(SERVER_BIN, args, { stdio: ["ignore", "ignore", "pipe"] });
    this.child = child;
    running.add(child);
    child.once("exit", () => running.delete(child));
    let said = "";
    child.stderr?.on("data", (d: Buffer) => {
      this.stderr = (this.stderr + d.toString()).slice(-20_000);
      if (said.length < 4_096) said += d.toString();
    });
    const until = Date.now() + START_WAIT_MS;
    const listening = `listening on http://127.0.0.1:${this.port}\n`;
    while (Date.now() < until) {
      if (child.exitCode !== null) throw new Error(`tamblor-server exited with ${child.exitCode}: ${this.stderr}`);
      // Only this process's own word that it holds the port counts: a health answer alone could
      // come from another server that took the port while this one was down.
      if (!said.includes(listening)) {
        await new Promise((r) => setTimeout(r, 20));
        continue;
      }
      try {
        const r = await fetch(`${this.url}/healthz`);
        if (r.status === 200) return;
      } catch {
        // Not listening yet.
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`tamblor-server did not start: ${this.stderr}`);
  }

  /** Ends the process with SIGKILL (no clean shutdown) and waits for it to go. */
  async kill9(): Promise<void> {
    await this.end("SIGKILL");
  }

  private async end(signal: NodeJS.Signals): Promise<void> {
    const c = this.child;
    this.child = null;
    if (c === null || c.exitCode !== null || c.signalCode !== null) return;
    const gone = new Promise<void>((r) => c.once("exit", () => r()));
    c.kill(signal);
    await gone;
  }

  /** Stops the process cleanly (SIGTERM) and keeps its data, e.g. to put a backup in place. */
  async halt(): Promise<void> {
    await this.end("SIGTERM");
  }

  async restart(): Promise<void> {
    await this.end("SIGKILL");
    await this.launch();
  }

  /** The documented restore: stopped, the backup put in place, a new epoch for `user`, started again. */
  async restoreBackup(file: string, user: string): Promise<void> {
    await this.halt();
    const db = join(this.dataDir, "tamblor.sqlite3");
    for (const suffix of ["-wal", "-shm"]) rmSync(db + suffix, { force: true });
    copyFileSync(file, db);
    this.admin(["epoch", "reset", user]);
    await this.launch();
  }

  /** An admin command on the same data directory, e.g. ["epoch", "reset", "alice"]. */
  admin(args: readonly string[], input?: string): string {
    const r = spawnSync(SERVER_BIN, [...args, "--data", this.dataDir], { input, encoding: "utf8", timeout: 30_000 });
    if (r.status !== 0) throw new Error(`tamblor-server ${args.join(" ")} failed (${r.status}): ${r.stderr}`);
    return r.stdout;
  }

  async stop(): Promise<void> {
    await this.end("SIGTERM");
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
