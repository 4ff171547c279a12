#include "store/blob_collection.hpp"

#include <boost/json.hpp>

#include <set>
#include <string>
#include <utility>

#include "api/lone_surrogates.hpp"
#include "api/stored_numbers.hpp"

namespace tb::store {
namespace detail {

namespace json = boost::json;

using BlobKey = std::pair<std::int64_t, std::string>;

// A stored body as the JSON reader takes it: an earlier version may have stored bare non-finite
// numbers or lone surrogate escapes, and such a note still holds on to its images.
std::optional<json::value> read_stored_body(std::string_view body) {
  auto finite = api::without_non_finite(body);
  std::string_view text = finite ? std::string_view(*finite) : body;
  auto marks = api::mark_lone_surrogates(text);
  if (marks.kind == api::Marking::unmarkable) return std::nullopt;
  json::parse_options options;
  options.allow_invalid_utf8 = true;
  boost::system::error_code ec;
  auto v =
      json::parse(marks.kind == api::Marking::marked ? marks.marked.text : text, ec, {}, options);
  if (ec) return std::nullopt;
  return v;
}

// The hashes a note's body lists under "images"; an unreadable body lists none, and cannot stop
// the collection.
void add_images(std::int64_t user, std::string_view body, std::set<BlobKey>& referenced) {
  auto v = read_stored_body(body);
  if (!v || !v->is_object()) return;
  const auto* images = v->get_object().if_contains("images");
  if (images == nullptr || !images->is_array()) return;
  for (const auto& img : images->get_array()) {
    const auto* h = img.is_object() ? img.get_object().if_contains("hash") : nullptr;
    if (h != nullptr && h->is_string()) referenced.emplace(user, std::string(h->get_string()));
  }
}

}  // namespace detail

std::int64_t collect_blobs(Tx& tx, std::int64_t now, std::int64_t drop_before) {
  // A blob is referenced while any stored note of its owner (trashed ones included) lists it.
  std::set<detail::BlobKey> referenced;
  tx.for_each_note_body([&](std::int64_t user, std::string_view body) {
    detail::add_images(user, body, referenced);
  });
  std::int64_t dropped = 0;
  for (auto& blob : tx.blob_marks()) {
    const bool marked = blob.unreferenced_since.has_value();
    if (referenced.contains({blob.user_key, blob.hash})) {
      if (marked) tx.mark_blob(blob.user_key, blob.hash, std::nullopt);
      continue;
    }
    if (blob.unreferenced_since.value_or(now) < drop_before) {
      tx.delete_blob(blob.user_key, blob.hash);
      ++dropped;
    } else if (!marked) {
      tx.mark_blob(blob.user_key, blob.hash, now);
    }
  }
  return dropped;
}

}  // namespace tb::store
