/*
 * Parses a request body into a JSON object under a memory cap and reads typed fields from it.
 * parse_object first replaces lone surrogate escapes, then parses, and passes the marker on with
 * the object. Failures leave as a thrown ApiError, so callers need no error checks of their own.
 * The optional readers treat null like a missing field.
 */
#include "api/request_fields.hpp"

#include <cmath>
#include <cstdlib>
#include <new>

#include "api/lone_surrogates.hpp"
#include "limits.hpp"

namespace tb::api::detail {

namespace {

// Memory for one parse, capped: a body of many tiny values would otherwise take some twenty
// times its size as a document tree.
class BoundedResource final : public json::memory_resource {
 public:
  explicit BoundedResource(std::size_t cap) : cap_(cap) {}

 private:
  void* do_allocate(std::size_t n, std::size_t align) override {
    // Subtracting keeps the test from overflowing, and used_ never exceeds cap_. With a cap of 100
    // and 90 in use, a request for 20 is refused.
    if (n > cap_ - used_) throw ApiError{413, "too_large", "内容太大，服务器不接受"};
    // malloc's alignment covers every type a JSON tree holds.
    (void)align;
    void* p = std::malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    used_ += n;
    return p;
  }
  void do_deallocate(void* p, std::size_t n, std::size_t) override {
    std::free(p);
    // Freed memory becomes available again, so the cap limits what is held at one time, not the
    // total ever requested.
    used_ -= n;
  }
  // Each resource keeps its own count, so memory must go back to the one it came from.
  bool do_is_equal(const json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::size_t cap_;
  std::size_t used_ = 0;
};

}  // namespace

RequestBody parse_object(std::string_view body) {
  auto marks = mark_lone_surrogates(body);
  if (marks.kind == Marking::unmarkable) bad_request(std::string(malformed_message));
  const bool marked = marks.kind == Marking::marked;
  const std::string_view text = marked ? std::string_view(marks.marked.text) : body;
  // The tree and the parser's own stack both count against the cap.
  auto sp = json::make_shared_resource<BoundedResource>(text.size() * limits::parse_memory_factor +
                                                        limits::parse_memory_slack);
  json::parser p(sp);
  // The constructor gave the resource to the parser's stack; reset gives it to the resulting
  // value.
  p.reset(sp);
  boost::system::error_code ec;
  p.write(text, ec);
  if (ec) bad_request(std::string(malformed_message));
  json::value v = p.release();
  if (!v.is_object()) bad_request(std::string(malformed_message));
  // The moved object shares ownership of its memory resource, which therefore outlives this
  // function.
  RequestBody out{std::move(v.get_object()), std::nullopt};
  if (marked) out.marker = marks.marked.marker;
  return out;
}

std::optional<std::string> opt_string(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  if (!it->value().is_string()) wrong_field(key);
  return std::string(it->value().get_string());
}

std::string req_string(const json::object& o, std::string_view key) {
  auto v = opt_string(o, key);
  // An empty string passes; callers that need text must check for it.
  if (!v) wrong_field(key);
  return *v;
}

std::optional<std::int64_t> opt_int(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  const auto& v = it->value();
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) wrong_field(key);
    return static_cast<std::int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    // Accepts 3.0 as 3 but refuses 3.5, and refuses 1e16 when it is written as a double.
    if (std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  }
  wrong_field(key);
}

std::optional<double> opt_number(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::nullopt;
  const auto& v = it->value();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  if (v.is_double()) return v.get_double();
  wrong_field(key);
}

bool opt_bool(const json::object& o, std::string_view key, bool fallback) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return fallback;
  if (!it->value().is_bool()) wrong_field(key);
  return it->value().get_bool();
}

// The result includes the surrounding quotes, ready to be joined into JSON text.
std::string json_quote(std::string_view s) {
  return json::serialize(json::string(s));
}

}  // namespace tb::api::detail
