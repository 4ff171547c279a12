// The note store: records, the database schema, identifiers and hashes, the ledger helpers,
// `Repo` with its change events and the version history.
export * from "./records";
