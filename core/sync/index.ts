// The sync client: protocol, ledger, cycle, engine and live channel. See README.md.
export { SyncError, isSyncError, syncMessage, errorFromStatus, errorFromFailure } from "./error";
export type { SyncCode, KnownSyncCode } from "./error";
export { DEFAULT_SERVER, normaliseServer, socketAddress, isLocalHost } from "./server-address";
export { retryDelay, nextReconnectDelay } from "./backoff";
export { deviceName } from "./device";
export type { Platform } from "./device";
export { SyncApi, systemTimers, epochText } from "./api";
export type {
  HttpExchange,
  HttpRequest,
  HttpResponse,
  Timers,
  Endpoint,
  AuthAnswer,
  AccountInfo,
  DeviceInfo,
  BlobData,
} from "./api";
export { parseChange, pushBodyText, blobBodyText } from "./wire";
export type { RemoteChange, NoteBody, FolderBody, ProfileBody, ImageRefBody, TemplateBody, ObjectType } from "./wire";
export { normaliseProfile, profileText } from "./sync-profile";
export { EMPTY_PROFILE_TEXT } from "./sync-profile";
export {
  dropLedger,
  recordRewind,
  releaseRewind,
  acknowledged,
  acknowledgedWithoutRev,
  failedAt,
  KEY as SYNC_KEYS,
} from "./sync-ledger";
export type { SyncStore, SyncTx, SyncChange } from "./store-port";
export { repoSyncStore } from "./repo-port";
export { SyncCore, noteLimitError } from "./core";
export { isUntouchedWelcome } from "./reconcile";
export { noteFromBody, folderFromBody, noteBody, folderBody, changeText } from "./wire";
export type { CycleContext, EditorHooks, EditorState, Progress, SyncLog } from "./core";
export { SyncEngine, INITIAL_SYNC_UI, QUIET_MS, POLL_MS, BACKGROUND_CLOSE_MS } from "./engine";
export type { SyncAccount, SyncUiState, CycleOutcome, PageSignals, SyncEngineOptions } from "./engine";
export { LiveChannel, PING_MS, CLOSE_UNAUTHORIZED } from "./live";
export type { LiveSocket, SocketFactory, LiveChannelOptions } from "./live";
