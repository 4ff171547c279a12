/*
 * Answers the API's requests: the path picks a handler from a fixed table, the body is parsed as a
 * JSON object, and a thrown ApiError becomes an error body with its status. Each request gets its
 * own Handlers object, which borrows the store, config, hasher, notifier and sign-in guard held by
 * Api. All handlers but registration and login start with authenticate(), which turns the bearer
 * token into a user and a device. Passwords are hashed and verified outside store transactions,
 * and live sockets are notified only after the write they depend on has returned. The remaining
 * Api methods answer questions about paths, check tokens for sockets and tidy up old data.
 */
#include "api/api.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <tuple>

#include "api/bodies.hpp"
#include "api/lone_surrogates.hpp"
#include "api/request_fields.hpp"
#include "api/sync_ops.hpp"
#include "limits.hpp"
#include "util/client_address.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tb::api {
namespace detail {
namespace {

constexpr std::size_t epoch_bytes = 16;

// A signed-in request's account and device.
struct Session {
  store::User user;
  store::Device device;
};

// The body must already be serialized JSON. Status and content type stay at the Response defaults,
// which only blob_get and the error path change.
Response json_answer(std::string body, std::string user_id = {}) {
  Response r;
  r.body = std::move(body);
  r.user_id = std::move(user_id);
  return r;
}

// One answer for a missing token, an unknown one and one whose user is gone. It never returns, so
// callers may dereference their optional right after the check.
[[noreturn]] void unauthorized() {
  throw ApiError{401, "unauthorized", "登录已失效，请重新登录"};
}
// Login uses this for an unknown name, a wrong password and an account deleted during the check,
// so the answer does not tell which names exist.
[[noreturn]] void invalid_credentials() {
  throw ApiError{401, "invalid_credentials", "账号名或密码不对"};
}

// Trims first, then keeps at most max_bytes bytes without splitting a character. With a limit of 4
// and two three-byte characters, the first ends at 3 and the second would end at 6, so 3 bytes
// remain.
std::string clip(std::string_view s, std::size_t max_bytes) {
  s = text::trim(s);
  if (s.size() <= max_bytes) return std::string(s);
  // Cut at a code point boundary.
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    text::next_code_point(s, next);
    if (next > max_bytes) break;
    pos = next;
  }
  return std::string(s.substr(0, pos));
}

// The limits count bytes, not characters. The rule applies only where a password is set
// (registration and change); login and the old password go straight to verification, so changed
// limits do not lock out existing accounts.
void check_password_rule(std::string_view password) {
  if (password.size() < limits::password_min_bytes ||
      password.size() > limits::password_max_bytes) {
    bad_request(std::string(password_message));
  }
}

// The only place where the token's plain text goes into an answer; the store is given its hash.
// The JSON is built by hand, so each value has to pass through json_quote.
std::string sign_in_answer(const store::User& u, std::string_view device_id,
                           std::string_view token) {
  return "{\"user_id\":" + json_quote(u.public_id) + ",\"username\":" + json_quote(u.username) +
         ",\"device_id\":" + json_quote(device_id) + ",\"token\":" + json_quote(token) +
         ",\"epoch\":" + json_quote(u.epoch) + "}";
}

// What a sign-in wrote: its answer, and what it ends for other sockets once committed.
struct SignedIn {
  std::string answer;
  std::string device_id;
  std::string token_hash;
  bool reused = false;                 // the device signed in again: its old token is retired
  std::optional<std::string> dropped;  // the device that made room for a new one
};

// The device that has gone unused the longest (the first made among equals).
std::optional<std::string> least_used_device(store::Tx& tx, std::int64_t user) {
  auto devices = tx.devices(user);
  // Called before the new device is stored, so a full list must already yield a device to drop. If
  // the limit were 3, two devices would return nothing, while three return one and the new device
  // brings the count back to 3.
  if (devices.size() < limits::devices_per_user_max) return std::nullopt;
  auto it = std::min_element(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
    return std::tie(a.last_seen_at, a.created_at) < std::tie(b.last_seen_at, b.created_at);
  });
  return it->device_id;
}

// Signs the user in on the given device when it is the user's, else on a new one. An account at
// its device limit drops its longest-unused device for the new one rather than refusing: the
// user may be signing in on a new browser with no other device at hand to clear the list from.
SignedIn sign_in(store::Tx& tx, const store::User& u, const json::object& req, std::int64_t now) {
  // Runs inside the caller's write transaction. Nothing may be announced to sockets from here,
  // since the transaction can still fail; the caller reads `reused` and `dropped` once it has
  // committed.
  store::Device d;
  d.user_key = u.key;
  d.name = clip(opt_string(req, "device_name").value_or(""), limits::device_name_max);
  d.platform = clip(opt_string(req, "platform").value_or(""), limits::platform_max);
  d.created_at = now;
  d.last_seen_at = now;
  SignedIn out;
  // An id that is not found among this user's devices is no error: the sign-in goes on with a
  // fresh id, so a client cannot choose the id of a new device.
  if (auto id = opt_string(req, "device_id"); id && !id->empty()) {
    if (auto existing = tx.device(u.key, *id)) {
      d.device_id = existing->device_id;
      // Carried over because put_device gets the whole record and least_used_device breaks ties by
      // this time.
      d.created_at = existing->created_at;
      out.reused = true;
    }
  }
  if (!out.reused) {
    d.device_id = crypto::new_uuid();
    // Has to come before put_device, or the new device would be counted against the limit itself.
    // A reused device adds nothing to the count, so that path drops none.
    out.dropped = least_used_device(tx, u.key);
    if (out.dropped) tx.delete_device(u.key, *out.dropped);
  }
  auto token = auth::new_token();
  tx.put_device(d, token.hash);
  out.answer = sign_in_answer(u, d.device_id, token.text);
  out.device_id = d.device_id;
  out.token_hash = token.hash;
  return out;
}

}  // namespace

// Lives for one request and keeps references only, so the request and the services must outlive
// it. user_id_ and tainted_ are state of that one request, which is why an instance must not be
// shared or reused.
class Handlers {
 public:
  Handlers(store::Store& s, const Config& c, const auth::PasswordHasher& h, live::Notifier& n,
           auth::SignInGuard& g, const Request& r)
      : store_(s), config_(c), hasher_(h), notifier_(n), guard_(g), req_(r) {}

  // The user the request turned out to act for (empty before that is known).
  const std::string& user_id() const { return user_id_; }

  Response dispatch() {
    using Fn = Response (Handlers::*)(const json::object&);
    // Built once, on the first request. Paths must match exactly, and the keys are views, so they
    // have to point at literals. A new route also needs a look at takes_large_body,
    // checks_password and needs_token below.
    static const std::map<std::string_view, Fn> routes = {
        {"/v1/auth/register", &Handlers::register_user},
        {"/v1/auth/login", &Handlers::login},
        {"/v1/auth/logout", &Handlers::logout},
        {"/v1/auth/change_password", &Handlers::change_password},
        {"/v1/account/info", &Handlers::account_info},
        {"/v1/account/revoke_device", &Handlers::revoke_device},
        {"/v1/account/delete", &Handlers::delete_account},
        {"/v1/sync/state", &Handlers::state},
        {"/v1/sync/pull", &Handlers::pull},
        {"/v1/sync/push", &Handlers::push},
        {"/v1/blob/missing", &Handlers::blob_missing},
        {"/v1/blob/put", &Handlers::blob_put},
        {"/v1/blob/get", &Handlers::blob_get},
    };
    // The route is looked up before the body is parsed, so an unknown path answers 404 even when
    // its body is malformed.
    auto it = routes.find(req_.path);
    if (it == routes.end()) throw ApiError{404, "not_found", "没有这个接口"};
    auto body = parse_object(req_.body);
    // Returns only for a push; any other request ends here with a 400 before its handler runs, and
    // so before its token is checked.
    if (body.marker) mend_or_refuse(body.object, *body.marker);
    return (this->*(it->second))(body.object);
  }

 private:
  // ---- lone surrogates ----

  static std::string_view field_label(std::string_view key) {
    if (key == "username") return "账号名";
    if (key == "password" || key == "old_password" || key == "new_password") return "密码";
    if (key == "device_name") return "设备名称";
    if (key == "invite_code") return "邀请码";
    return "请求内容";
  }

  // In a push only the changes that held a lone surrogate are refused (after mending, so that
  // their answer is well-formed); in any other request the field is named in a 400.
  void mend_or_refuse(json::object& body, char32_t marker) {
    if (req_.path == "/v1/sync/push") {
      for (auto& kv : body) {
        // Fields other than the list are mended without being recorded. A "changes" value that is
        // no array is mended too and then refused by push itself.
        if (kv.key() != "changes" || !kv.value().is_array()) {
          (void)mend_marked(kv.value(), marker);
          continue;
        }
        auto& list = kv.value().get_array();
        // One flag per change, in the order of the list, because apply_push receives the list and
        // the flags side by side. For a push without lone surrogates this code never runs and
        // tainted_ stays empty.
        tainted_.assign(list.size(), false);
        for (std::size_t i = 0; i < list.size(); ++i) tainted_[i] = mend_marked(list[i], marker);
      }
      return;
    }
    // The general label stays when no value reports a marked character; otherwise the first field
    // found is the one named.
    std::string_view where = "请求内容";
    for (auto& kv : body) {
      if (mend_marked(kv.value(), marker)) {
        where = field_label(kv.key());
        break;
      }
    }
    bad_request(std::string(where) + "里有无法识别的字符，请删掉后再试");
  }

  // ---- sign-in limits ----

  // Begins a counted attempt for the name from this client, or answers 429.
  auth::Attempt begin_attempt(const std::string& name_lower, auth::AttemptKind kind,
                              bool known_device) {
    // The guard returns either a waiting time or an attempt. Callers begin the attempt before any
    // password work, so a refused one costs no hashing, and report failed() or succeeded() on it
    // afterwards. The lower-case name makes "Ann" and "ann" count as the same name.
    auto r = guard_.begin(
        {addresses::address_key(req_.client_address), name_lower, kind, known_device}, req_.now_ms);
    if (auto* wait = std::get_if<std::int64_t>(&r)) {
      throw ApiError{429, "rate_limited", "尝试次数太多，请稍后再试", *wait};
    }
    return std::move(std::get<auth::Attempt>(r));
  }

  // ---- authentication ----

  Session authenticate() {
    if (!req_.bearer_token || req_.bearer_token->empty()) unauthorized();
    std::string hash = auth::token_hash(*req_.bearer_token);
    // A snapshot that outlives its transaction: the account can change or vanish before the
    // handler's own transaction. Handlers that depend on the current row, such as pull, push and
    // blob_put, therefore look the user up again.
    std::optional<Session> s;
    bool touch = false;
    store_.read([&](store::Tx& tx) {
      auto device = tx.device_by_token(hash);
      if (!device) return;
      auto user = tx.user_by_key(device->user_key);
      if (!user) return;
      // The time is written only once the stored one is at least the interval old, so that
      // requests in quick succession need just the read. last_seen_at may therefore lag by up to
      // that interval.
      touch = req_.now_ms - device->last_seen_at >= limits::last_seen_interval_ms;
      s = Session{std::move(*user), std::move(*device)};
    });
    if (!s) unauthorized();
    // Set before the handler goes on, so that a request that fails later is still logged with its
    // user.
    user_id_ = s->user.public_id;
    if (touch) {
      store_.write(
          [&](store::Tx& tx) { tx.touch_device(s->user.key, s->device.device_id, req_.now_ms); });
    }
    return std::move(*s);
  }

  // ---- accounts ----

  Response register_user(const json::object& req) {
    std::string username(text::trim(req_string(req, "username")));
    std::string password = req_string(req, "password");
    std::string code(text::trim(opt_string(req, "invite_code").value_or("")));
    // The lower-case form is what the store looks names up by, while the account keeps the
    // spelling the user typed.
    std::string lower = lower_ascii(username);
    if (!valid_username(username)) bad_request(std::string(username_message));
    check_password_rule(password);
    if (config_.registration == Registration::closed) {
      throw ApiError{403, "registration_closed", "这台服务器没有开放注册"};
    }
    // Comes after the checks that need no database, so a malformed name, a bad password length or
    // closed registration does not count as an attempt.
    auto attempt = begin_attempt(lower, auth::AttemptKind::registration, false);
    // Hashing happens before the transaction, which must not wait on it.
    std::string hash = hasher_.hash(password);
    std::string code_hash = crypto::sha256_raw(code);
    // There are two ways out of the transaction below. Where nothing has been written, the lambda
    // stores the refusal here and returns; once the invite use is taken, it has to throw so that
    // the use is rolled back.
    std::optional<ApiError> refused;
    std::string answer;
    store::User user;
    try {
      store_.write([&](store::Tx& tx) {
        if (config_.registration == Registration::invite) {
          bool found = false;
          // Only looks whether a usable code matches and takes nothing yet. The loop does not stop
          // at a match, so the number of comparisons does not depend on where the code stands in
          // the list.
          for (const auto& inv : tx.invites()) {
            if (inv.uses_left > 0 && crypto::equal_constant_time(inv.code_hash, code_hash))
              found = true;
          }
          if (!found || code.empty()) {
            refused = ApiError{403, "forbidden", ""};
            return;
          }
        }
        // Checked before use_invite, so that a name already taken does not cost a use of the code.
        if (tx.user_by_name(lower)) {
          refused = ApiError{409, "username_taken", "这个账号名已经被占用了"};
          return;
        }
        // The use is taken first: a code that a concurrent sign-up (on any server process) used
        // up meanwhile refuses this one before anything is written.
        if (config_.registration == Registration::invite && !tx.use_invite(code_hash)) {
          refused = ApiError{403, "forbidden", ""};
          return;
        }
        user.public_id = crypto::new_uuid();
        user.username = username;
        user.password_hash = hash;
        user.epoch = crypto::random_hex(epoch_bytes);
        user.key = tx.add_user(user, lower, req_.now_ms);
        // Taken by a sign-up that committed meanwhile: thrown, so that the invite use rolls back.
        if (user.key == 0) throw ApiError{409, "username_taken", "这个账号名已经被占用了"};
        // In the same transaction as the new user, so an account is never committed without its
        // first device.
        answer = sign_in(tx, user, req, req_.now_ms).answer;
      });
    } catch (const ApiError&) {
      // Only refusals are reported as failed here. A store failure is another exception type and
      // passes on to handle(), which answers 500.
      attempt.failed();
      throw;
    }
    if (refused) {
      attempt.failed();
      throw *refused;
    }
    attempt.succeeded();
    return json_answer(std::move(answer), user.public_id);
  }

  Response login(const json::object& req) {
    std::string username(text::trim(req_string(req, "username")));
    std::string password = req_string(req, "password");
    std::string lower = lower_ascii(username);
    auto device_id = opt_string(req, "device_id");
    std::optional<store::User> user;
    bool known_device = false;
    // This read ends before the password is verified, so no transaction stays open during the slow
    // part. A device counts as known only if it belongs to the named account; a foreign or missing
    // id leaves the flag false.
    store_.read([&](store::Tx& tx) {
      user = tx.user_by_name(lower);
      known_device = user && device_id && !device_id->empty() && tx.device(user->key, *device_id);
    });
    auto attempt = begin_attempt(lower, auth::AttemptKind::sign_in, known_device);
    // An unknown user costs one verification too, so that the two cases look alike.
    bool good = user ? hasher_.verify(user->password_hash, password)
                     : (hasher_.verify_nothing(password), false);
    if (!good) {
      attempt.failed();
      invalid_credentials();
    }
    // Set only after the password proved right, so a failed login is not logged under the account
    // it aimed at.
    user_id_ = user->public_id;
    std::optional<SignedIn> done;
    store_.write([&](store::Tx& tx) {
      // Held, so that an account deletion in flight ends before the device is written.
      if (auto fresh = tx.lock_user(user->key)) done = sign_in(tx, *fresh, req, req_.now_ms);
    });
    // Empty when the account was deleted between the read and the lock; the client then gets the
    // same answer as for a wrong password.
    if (!done) {
      attempt.failed();
      invalid_credentials();
    }
    attempt.succeeded();
    // Sockets of a retired token or a dropped device are signed out like every dropped device.
    if (done->reused) notifier_.replace_token(user->key, done->device_id, done->token_hash);
    // Never happens together with the call above: sign_in looks for a device to drop only when
    // none was reused.
    if (done->dropped) notifier_.revoke(user->key, *done->dropped);
    return json_answer(std::move(done->answer), user->public_id);
  }

  Response logout(const json::object&) {
    Session s = authenticate();
    store_.write([&](store::Tx& tx) { tx.delete_device(s.user.key, s.device.device_id); });
    // After the delete has committed, so that a socket that is closed and reconnects at once no
    // longer finds its token.
    notifier_.revoke(s.user.key, s.device.device_id);
    return json_answer("{}", s.user.public_id);
  }

  Response change_password(const json::object& req) {
    Session s = authenticate();
    std::string old_pw = req_string(req, "old_password");
    std::string new_pw = req_string(req, "new_password");
    bool revoke_others = opt_bool(req, "revoke_other_devices", false);
    check_password_rule(new_pw);
    // The signed-in device counts as known, since its token was just accepted. A token alone does
    // not open unlimited guesses at the password: they pass through the guard like sign-ins.
    auto attempt =
        begin_attempt(lower_ascii(s.user.username), auth::AttemptKind::password_check, true);
    if (!hasher_.verify(s.user.password_hash, old_pw)) {
      attempt.failed();
      invalid_credentials();
    }
    std::string hash = hasher_.hash(new_pw);
    std::vector<std::string> dropped;
    store_.write([&](store::Tx& tx) {
      tx.set_password(s.user.key, hash);
      // Without the flag, every device keeps its token and only the password hash changes.
      if (!revoke_others) return;
      for (const auto& d : tx.devices(s.user.key)) {
        // The requesting device stays signed in with its present token.
        if (d.device_id == s.device.device_id) continue;
        tx.delete_device(s.user.key, d.device_id);
        dropped.push_back(d.device_id);
      }
    });
    // The ids are collected inside the transaction but announced after it, because a failed write
    // would otherwise sign out sockets whose devices still exist.
    for (const auto& id : dropped) notifier_.revoke(s.user.key, id);
    return json_answer("{}", s.user.public_id);
  }

  Response account_info(const json::object&) {
    Session s = authenticate();
    std::vector<store::Device> devices;
    store::Usage usage;
    // One transaction for both, so the device list and the usage figures belong to the same state
    // of the account.
    store_.read([&](store::Tx& tx) {
      devices = tx.devices(s.user.key);
      usage = tx.usage(s.user.key);
    });
    json::array list;
    for (const auto& d : devices) {
      list.push_back(json::object{{"device_id", d.device_id},
                                  {"name", d.name},
                                  {"platform", d.platform},
                                  {"last_seen_at", d.last_seen_at},
                                  {"current", d.device_id == s.device.device_id}});
    }
    json::object out{{"devices", std::move(list)},
                     {"usage", json::object{{"notes", usage.notes},
                                            {"folders", usage.folders},
                                            {"blob_count", usage.blob_count},
                                            {"blob_bytes", usage.blob_bytes},
                                            {"blob_quota_bytes", config_.blob_quota_bytes}}}};
    return json_answer(json::serialize(out), s.user.public_id);
  }

  Response revoke_device(const json::object& req) {
    Session s = authenticate();
    std::string id = req_string(req, "device_id");
    bool removed = false;
    // The user's key limits the delete to the user's own devices, so another account's id answers
    // 404 like an unknown one. The current device may be named too, which then works like a
    // logout.
    store_.write([&](store::Tx& tx) { removed = tx.delete_device(s.user.key, id); });
    if (!removed) throw ApiError{404, "not_found", "没有这台设备"};
    notifier_.revoke(s.user.key, id);
    return json_answer("{}", s.user.public_id);
  }

  Response delete_account(const json::object& req) {
    Session s = authenticate();
    std::string password = req_string(req, "password");
    auto attempt =
        begin_attempt(lower_ascii(s.user.username), auth::AttemptKind::password_check, true);
    if (!hasher_.verify(s.user.password_hash, password)) {
      attempt.failed();
      invalid_credentials();
    }
    store_.write([&](store::Tx& tx) { tx.delete_user(s.user.key); });
    // No device is named here, since the whole account is gone and not just one of its devices.
    notifier_.revoke(s.user.key, std::nullopt);
    return json_answer("{}", s.user.public_id);
  }

  // ---- sync ----

  static void check_epoch(const store::User& u, const std::optional<std::string>& epoch) {
    // A missing epoch passes. With "a1" stored, a pull that sends "a1" or nothing goes on, and one
    // that sends "b2" gets the 409.
    if (epoch && *epoch != u.epoch) {
      throw ApiError{409, "epoch_mismatch", "服务端数据已重置"};
    }
  }

  Response state(const json::object&) {
    Session s = authenticate();
    std::int64_t objects = 0;
    store_.read([&](store::Tx& tx) { objects = tx.live_objects(s.user.key); });
    return json_answer(
        "{\"epoch\":" + json_quote(s.user.epoch) + ",\"objects\":" + std::to_string(objects) + "}",
        s.user.public_id);
  }

  Response pull(const json::object& req) {
    Session s = authenticate();
    // Values out of range are corrected, not refused: a cursor of -5 becomes 0, a limit of 0
    // becomes 1, and a limit above the maximum becomes the maximum.
    std::int64_t cursor = std::max<std::int64_t>(0, opt_int(req, "cursor").value_or(0));
    std::int64_t limit = std::clamp<std::int64_t>(
        opt_int(req, "limit").value_or(limits::pull_limit_default), 1, limits::pull_limit_max);
    auto epoch = opt_string(req, "epoch");
    std::string answer;
    store_.read([&](store::Tx& tx) {
      // Read again in the transaction that builds the page, so the epoch that is checked and the
      // rows that are sent belong together.
      auto user = tx.user_by_key(s.user.key);
      if (!user) unauthorized();
      check_epoch(*user, epoch);
      answer = pull_page(tx, *user, cursor, limit);
    });
    return json_answer(std::move(answer), s.user.public_id);
  }

  Response push(const json::object& req) {
    Session s = authenticate();
    auto epoch = opt_string(req, "epoch");
    auto it = req.find("changes");
    if (it == req.end() || !it->value().is_array()) wrong_field("changes");
    // Refers into the parsed body, which dispatch keeps alive until the handler returns.
    const auto& changes = it->value().get_array();
    if (changes.size() > limits::push_changes_max) {
      bad_request("一次最多推送 " + std::to_string(limits::push_changes_max) + " 条改动");
    }
    // Size and form are checked before the transaction, so a malformed push never takes the user's
    // lock.
    check_changes(changes);
    PushOutcome outcome;
    store_.write([&](store::Tx& tx) {
      // Pushes of one user run one after the other, also across server processes.
      auto user = tx.lock_user(s.user.key);
      if (!user) unauthorized();
      // A push always names the epoch it was built for; without one it cannot match.
      check_epoch(*user, epoch.value_or(std::string()));
      outcome = apply_push(tx, *user, changes, tainted_, req_.now_ms);
    });
    // Sent after the commit, so that a device that pulls on this notice finds the new changes. A
    // push that changed nothing wakes nobody.
    if (outcome.changed) notifier_.seq(s.user.key, outcome.head_seq);
    return json_answer(std::move(outcome.body), s.user.public_id);
  }

  // ---- blobs ----

  static std::string checked_hash(const json::value& v) {
    if (!v.is_string() || !crypto::is_hex64(v.get_string())) bad_request("图片的哈希值格式不对");
    return std::string(v.get_string());
  }

  static std::string clean_mime(std::string_view mime) {
    // type/subtype of token characters, else the neutral type.
    auto token_char = [](char c) {
      // The cast is needed because std::isalnum is undefined for negative values, which a plain
      // char can hold for non-ASCII bytes.
      return std::isalnum(static_cast<unsigned char>(c)) ||
             std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
    };
    auto slash = mime.find('/');
    // "image/png" passes with its slash at 5, while "/png" and "image/" fail for want of one half.
    // The loop then refuses a second slash, and also the semicolon and space of parameters such as
    // "text/plain; charset=x".
    bool ok = slash != std::string_view::npos && slash > 0 && slash + 1 < mime.size() &&
              mime.size() <= limits::mime_max;
    for (std::size_t i = 0; ok && i < mime.size(); ++i) ok = i == slash || token_char(mime[i]);
    return ok ? lower_ascii(mime) : "application/octet-stream";
  }

  Response blob_missing(const json::object& req) {
    Session s = authenticate();
    auto it = req.find("hashes");
    if (it == req.end() || !it->value().is_array()) wrong_field("hashes");
    const auto& list = it->value().get_array();
    if (list.size() > limits::missing_hashes_max) bad_request("一次最多查询 1000 个哈希值");
    std::vector<std::string> hashes;
    // All hashes are checked before the database is read, so a single bad one refuses the whole
    // query.
    for (const auto& h : list) hashes.push_back(checked_hash(h));
    json::array missing;
    store_.read([&](store::Tx& tx) {
      for (const auto& h : hashes) {
        // Looked up per user: a picture stored only by someone else is still reported missing. A
        // hash asked for twice is listed twice.
        if (!tx.blob_meta(s.user.key, h)) missing.push_back(json::string(h));
      }
    });
    return json_answer(json::serialize(json::object{{"missing", std::move(missing)}}),
                       s.user.public_id);
  }

  Response blob_put(const json::object& req) {
    Session s = authenticate();
    auto hv = req.find("hash");
    // An absent field is passed on as JSON null, which checked_hash refuses with the same 400 as a
    // malformed hash.
    std::string hash = checked_hash(hv == req.end() ? json::value() : hv->value());
    std::string mime = clean_mime(opt_string(req, "mime").value_or(""));
    std::string data = req_string(req, "data");
    // Checked before decoding: Base64 holds three bytes in four characters.
    if (static_cast<std::int64_t>(data.size() / 4 * 3) > config_.max_blob_bytes + 2) {
      throw ApiError{413, "too_large", "图片太大，服务器不接受"};
    }
    auto bytes = crypto::base64_decode(data);
    if (!bytes) bad_request("图片数据不是有效的 Base64");
    // The exact check: in the same example, 11 or 12 decoded bytes pass the estimate and are
    // caught here.
    if (static_cast<std::int64_t>(bytes->size()) > config_.max_blob_bytes) {
      throw ApiError{413, "too_large", "图片太大，服务器不接受"};
    }
    if (crypto::sha256_hex(*bytes) != hash) {
      throw ApiError{400, "hash_mismatch", "图片内容和哈希值对不上"};
    }
    std::optional<ApiError> refused;
    store_.write([&](store::Tx& tx) {
      // Held, so that two uploads at once cannot both fit under the quota.
      if (!tx.lock_user(s.user.key)) unauthorized();
      // Comes before the quota check, so repeating an upload succeeds even when the storage is
      // full. The type stored first is kept.
      if (tx.blob_meta(s.user.key, hash)) return;  // already there: nothing to do
      auto usage = tx.usage(s.user.key);
      // Filling the quota exactly is allowed: with 90 of 100 bytes used, a picture of 10 bytes
      // fits and one of 11 is refused.
      if (usage.blob_bytes + static_cast<std::int64_t>(bytes->size()) > config_.blob_quota_bytes) {
        refused = ApiError{413, "quota_exceeded", "云端存储空间已满"};
        return;
      }
      tx.put_blob(s.user.key, {hash, mime, static_cast<std::int64_t>(bytes->size())}, *bytes,
                  req_.now_ms);
    });
    if (refused) throw *refused;
    return json_answer("{}", s.user.public_id);
  }

  Response blob_get(const json::object& req) {
    Session s = authenticate();
    auto hv = req.find("hash");
    std::string hash = checked_hash(hv == req.end() ? json::value() : hv->value());
    std::optional<store::BlobMeta> meta;
    std::optional<std::string> data;
    // Both reads share a transaction, so that the type and the bytes come from the same stored
    // picture.
    store_.read([&](store::Tx& tx) {
      meta = tx.blob_meta(s.user.key, hash);
      if (meta) data = tx.blob_data(s.user.key, hash);
    });
    if (!meta || !data) throw ApiError{404, "not_found", "服务器上没有这张图片"};
    Response r;
    // The answer is the raw picture and not JSON, so the content type has to be set as well.
    r.body = std::move(*data);
    r.content_type = meta->mime.empty() ? "application/octet-stream" : meta->mime;
    r.user_id = s.user.public_id;
    return r;
  }

  store::Store& store_;
  const Config& config_;
  const auth::PasswordHasher& hasher_;
  live::Notifier& notifier_;
  auth::SignInGuard& guard_;
  const Request& req_;
  std::vector<bool> tainted_;  // per change of a push: it held a lone surrogate
  std::string user_id_;
};

}  // namespace detail

std::string error_body(std::string_view code, std::string_view message, std::int64_t retry_after) {
  json::object e{{"code", code}, {"message", message}};
  // Left out unless positive, so clients see a waiting time only on answers that have one, such as
  // the 429 of begin_attempt.
  if (retry_after > 0) e["retry_after"] = retry_after;
  return json::serialize(json::object{{"error", std::move(e)}});
}

namespace detail {

// Only these two limits come from the configuration; the others keep the defaults of GuardLimits.
auth::GuardLimits guard_limits(const Config& config) {
  auth::GuardLimits limits;
  limits.sign_ins_per_address = config.sign_ins_per_address;
  limits.registrations_per_address = config.registrations_per_address;
  return limits;
}

}  // namespace detail

// The guard is built here and lent to each request's Handlers, so attempts are counted across
// requests for as long as this object lives.
Api::Api(store::Store& store, const Config& config, const auth::PasswordHasher& hasher,
         live::Notifier& notifier)
    : store_(store),
      config_(config),
      hasher_(hasher),
      notifier_(notifier),
      guard_(detail::guard_limits(config)) {}

bool Api::takes_large_body(std::string_view path) {
  return path == "/v1/sync/push" || path == "/v1/blob/put";
}

// Has to match the handlers that use the hasher: a route that starts to hash or verify a password
// belongs in this list.
bool Api::checks_password(std::string_view path) {
  return path == "/v1/auth/login" || path == "/v1/auth/register" ||
         path == "/v1/auth/change_password" || path == "/v1/account/delete";
}

// Names the exceptions, so a path is taken to need a token by default, an unknown path included.
// It must agree with which handlers call authenticate().
bool Api::needs_token(std::string_view path) {
  return path != "/v1/auth/login" && path != "/v1/auth/register";
}

// Keeps a database failure apart from an unknown token, so that an outage is not mistaken for an
// ended sign-in. Unlike authenticate(), it does not update the device's last-seen time.
Api::TokenCheck Api::check_token(std::string_view token) {
  if (token.empty()) return TokenCheck::unknown;
  std::string hash = auth::token_hash(token);
  bool found = false;
  try {
    store_.read([&](store::Tx& tx) {
      auto device = tx.device_by_token(hash);
      found = device && tx.user_by_key(device->user_key);
    });
  } catch (const std::exception& e) {
    std::cerr << "internal error while checking a token: " << e.what() << "\n";
    return TokenCheck::unavailable;
  }
  return found ? TokenCheck::valid : TokenCheck::unknown;
}

bool Api::database_ok() {
  try {
    // Key 0 is what add_user returns when it made no user. The result is ignored; what counts is
    // that the query runs without throwing.
    store_.read([](store::Tx& tx) { (void)tx.user_by_key(0); });
    return true;
  } catch (const std::exception& e) {
    std::cerr << "database check failed: " << e.what() << "\n";
    return false;
  }
}

Response Api::handle(const Request& request) {
  // Built outside the try block, because user_id() is still read after a handler has thrown.
  detail::Handlers handlers(store_, config_, hasher_, notifier_, guard_, request);
  Response r;
  try {
    return handlers.dispatch();
  } catch (const detail::ApiError& e) {
    r.status = e.status;
    r.retry_after = e.retry_after;
    r.body = error_body(e.code, e.message, e.retry_after);
  } catch (const std::exception& e) {
    // A store failure rolled its transaction back; the client retries.
    std::cerr << "internal error on " << request.path << ": " << e.what() << "\n";
    // The client gets only a general message; the exception's text goes to stderr.
    r.status = 500;
    r.body = error_body("internal", "服务器出了点问题，稍后会自动重试", 0);
  }
  // A failed request of a signed-in user is logged with its user, as a successful one.
  r.user_id = handlers.user_id();
  return r;
}

std::optional<SocketIdentity> Api::authenticate_socket(std::string_view token,
                                                       std::int64_t now_ms) {
  (void)now_ms;
  if (token.empty()) return std::nullopt;
  std::string hash = auth::token_hash(token);
  std::optional<SocketIdentity> out;
  try {
    store_.read([&](store::Tx& tx) {
      auto device = tx.device_by_token(hash);
      if (!device) return;
      auto user = tx.user_by_key(device->user_key);
      if (!user) return;
      // The sequence number is read in the same transaction as the token, so the socket starts
      // from a known point of the user's changes.
      out = SocketIdentity{user->key, user->public_id, device->device_id, hash, user->seq};
    });
  } catch (const std::exception& e) {
    std::cerr << "internal error on /v1/ws: " << e.what() << "\n";
  }
  // Empty for an unknown token and for a database failure alike; only the log line tells them
  // apart.
  return out;
}

std::optional<std::int64_t> Api::head_seq(std::int64_t user, std::string_view token_hash) {
  std::optional<std::int64_t> out;
  try {
    store_.read([&](store::Tx& tx) {
      auto u = tx.user_by_key(user);
      auto device = tx.device_by_token(token_hash);
      // Checks the token again along with reading the number, so a socket whose device was removed
      // or whose token was replaced gets nothing, even though the user still exists.
      if (u && device && device->user_key == user) out = u->seq;
    });
  } catch (const std::exception& e) {
    std::cerr << "internal error on /v1/ws: " << e.what() << "\n";
  }
  return out;
}

void Api::upkeep(std::int64_t now_ms) {
  try {
    // Forgets by age: at time 1000 with a memory of 300, the cutoff is 700. A failure is only
    // logged, and since the cutoff follows the clock, the next call also covers what this one left
    // behind.
    store_.write([&](store::Tx& tx) { tx.forget_ops(now_ms - limits::op_memory_ms); });
  } catch (const std::exception& e) {
    std::cerr << "upkeep failed: " << e.what() << "\n";
  }
}

}  // namespace tb::api
