// One real tamblor-server per test file and accounts of several devices on it, each device with its
// own wire and one clock the test can move.
import { afterAll, afterEach, beforeAll } from "vitest";
import type { Note } from "../../../core/store/index";
import { Device } from "./device";
import { Wire } from "./recorder";
import { TestServer } from "./server";

export let server: TestServer;
const devices: Device[] = [];
let userNo = 0;

beforeAll(async () => {
  server = await TestServer.start();
});
afterAll(async () => {
  await server?.stop();
});
afterEach(() => {
  for (const d of devices.splice(0)) d.close();
});

export interface Rig {
  name: string;
  wires: Wire[];
  devs: Device[];
  /** Moves every device's clock on. */
  later(ms: number): void;
}

/** `n` devices of one fresh account, each with its own wire and a clock the test can move. */
export async function account(n = 2): Promise<Rig> {
  const name = `keep${++userNo}`;
  let shift = 0;
  const clock = () => Date.now() + shift;
  const wires: Wire[] = [];
  const devs: Device[] = [];
  for (let i = 0; i < n; i++) {
    const w = new Wire();
    const d = await Device.create(`dev${i}`, { exchange: w.exchange, clock });
    devices.push(d);
    await d.signUp(server.url, name, "password-1234", i === 0);
    wires.push(w);
    devs.push(d);
  }
  return { name, wires, devs, later: (ms) => void (shift += ms) };
}

/** A fresh device of the same account that has pulled everything: what the server holds. */
export async function serverView(rig: Rig): Promise<Device> {
  const d = await Device.create("viewer");
  devices.push(d);
  await d.signUp(server.url, rig.name, "password-1234", false);
  await d.sync();
  return d;
}

/** The texts of the live notes, sorted. */
export const texts = (notes: readonly Note[]) =>
  notes
    .filter((n) => n.deletedAt === null)
    .map((n) => n.content)
    .sort();
