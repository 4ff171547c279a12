// The note store: records, the database schema, identifiers and hashes, the ledger helpers,
// `Repo` with its change events and the version history.
export * from "../model/records";
export * from "./ids";
export * from "./schema";
export * from "./kv";
export * from "./ledger";
export * from "./transaction";
export * from "./events";
export * from "./profile";
export * from "./writing-log";
export * from "./trash";
export * from "./folder-tree";
export * from "./note-changes";
export * from "./versions";
export * from "./repo";
