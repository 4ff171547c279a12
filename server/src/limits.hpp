// Every bound the server enforces, in one place, so that a limit has one name and one value.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tb::limits {

using namespace std::chrono_literals;

// Request sizes: push and blob upload carry whole notes and images, everything else is small.
inline constexpr std::size_t large_body_bytes = 32u << 20;
inline constexpr std::size_t small_body_bytes = 64u << 10;
inline constexpr std::size_t header_bytes = 16u << 10;

// Connection timers. A new connection has little time to send its first request line and
// headers: idle connections must not hold places that new clients need.
inline constexpr auto first_request_timeout = 10s;
inline constexpr auto body_timeout = 120s;
inline constexpr auto keep_alive_idle = 60s;
inline constexpr auto shutdown_grace = 10s;

// Connections and memory. Bodies in flight are bounded across the process; beyond the budget,
// and for connections beyond the caps, the answer is 503 with Retry-After.
inline constexpr std::size_t connections_total_default = 10'000;
inline constexpr std::size_t connections_per_address_default = 256;
inline constexpr std::int64_t body_mib_in_flight_default = 128;
inline constexpr std::int64_t busy_retry_after_s = 5;
// Descriptors kept free beside the connection cap (database, log, lock file, reserve).
inline constexpr std::size_t descriptor_headroom = 64;
// Pause of the accept loop after a failure (such as running out of descriptors).
inline constexpr auto accept_backoff = 100ms;
// A parsed request may take this many times its body in memory (plus a fixed slack); beyond
// it the body is refused instead of parsed further.
inline constexpr std::size_t parse_memory_factor = 3;
inline constexpr std::size_t parse_memory_slack = 1u << 20;

// Accounts.
inline constexpr std::size_t username_min = 3;
inline constexpr std::size_t username_max = 64;
inline constexpr std::size_t password_min_bytes = 8;
inline constexpr std::size_t password_max_bytes = 1024;
inline constexpr std::size_t device_name_max = 200;
inline constexpr std::size_t platform_max = 32;
inline constexpr std::size_t token_bytes = 32;
inline constexpr std::int64_t last_seen_interval_ms = 60'000;
// Devices signed in to one account at once; a sign-in beyond it drops the longest-unused one.
inline constexpr std::size_t devices_per_user_max = 50;
// Sign-in limits: failures per (name, address) and per address in the window; a name failing
// from anywhere is slowed down beyond its free failures, by a wait that doubles up to the
// most; successful sign-ins per address in the same window, new accounts per address per hour.
inline constexpr int failures_per_name_and_address = 10;
inline constexpr int failures_per_address = 30;
inline constexpr int name_free_failures = 10;
inline constexpr std::int64_t auth_window_ms = 10 * 60'000;
inline constexpr std::int64_t name_delay_first_ms = 1'000;
inline constexpr std::int64_t name_delay_max_ms = 60'000;
inline constexpr int sign_ins_per_address = 20;
inline constexpr int registrations_per_address = 5;
inline constexpr std::int64_t registration_window_ms = 60 * 60'000;

// Sync data.
inline constexpr std::int64_t pull_limit_default = 100;
inline constexpr std::int64_t pull_limit_max = 500;
// A pull page stops after the object whose body reaches this size (at least one object a page).
inline constexpr std::size_t pull_page_bytes = 8u << 20;
inline constexpr std::size_t push_changes_max = 1000;
inline constexpr std::size_t op_id_max = 128;
inline constexpr std::int64_t revisions_kept = 50;
inline constexpr std::int64_t op_memory_ms = 7LL * 24 * 3600'000;
inline constexpr std::size_t note_content_max = 600'000;  // UTF-16 code units
inline constexpr std::size_t note_title_max = 1'000;
inline constexpr std::size_t note_images_max = 200;
inline constexpr std::size_t folder_name_max = 200;
inline constexpr int mood_min = 0;
inline constexpr int mood_max = 5;
// Numbers of a body: times within the dates a client can hold (±100,000,000 days around
// 1970), counts and sizes within the integers a JSON reader keeps exactly.
inline constexpr double time_ms_max = 8.64e15;
inline constexpr double json_integer_max = 9'007'199'254'740'991.0;
inline constexpr std::int64_t daily_goal_max = 1'000'000;

// Blobs.
inline constexpr std::size_t missing_hashes_max = 1000;
inline constexpr std::int64_t blob_quota_mib_default = 1024;
inline constexpr std::int64_t max_blob_mib_default = 20;
inline constexpr std::int64_t blob_gc_age_ms = 30LL * 24 * 3600'000;
inline constexpr std::size_t mime_max = 255;

// Live channel.
inline constexpr auto socket_idle = 90s;
inline constexpr std::size_t sockets_per_user = 20;
inline constexpr std::size_t sockets_total_default = 10'000;
inline constexpr std::size_t frame_bytes_max = 4096;
inline constexpr std::size_t socket_queue_max = 64;

// Work threads for the database, off the network threads; password hashing (64 MiB of memory
// each) has threads of its own, so that a flood of sign-ins never holds up sync, and a bounded
// queue in front of them.
inline constexpr int worker_threads = 4;
inline constexpr int password_threads = 2;
inline constexpr std::size_t password_jobs_max = 64;
// SQLite read connections beside the one writer (WAL lets them run while it writes).
inline constexpr std::size_t sqlite_readers = worker_threads + 1;

}  // namespace tb::limits
