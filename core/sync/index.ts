// The sync client: protocol, ledger, cycle, engine and live channel. See README.md.
export { SyncError, isSyncError, syncMessage, errorFromStatus, errorFromFailure } from "./error";
export type { SyncCode, KnownSyncCode } from "./error";
export { DEFAULT_SERVER, normaliseServer, socketAddress, isLocalHost } from "./server-address";
export { retryDelay, nextReconnectDelay } from "./backoff";
export { deviceName } from "./device";
export type { Platform } from "./device";
export { SyncApi, systemTimers, epochText } from "./api";
export type { HttpExchange, HttpRequest, HttpResponse, Timers, Endpoint, AuthAnswer, AccountInfo, DeviceInfo, BlobData } from "./api";
export { parseChange, pushBodyText, blobBodyText } from "./wire";
export type { RemoteChange, NoteBody, FolderBody, ProfileBody, ImageRefBody, TemplateBody, ObjectType } from "./wire";
export { normaliseProfile, profileText } from "./profile";
