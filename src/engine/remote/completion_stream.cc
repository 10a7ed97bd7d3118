/*
 * Turns the raw bytes of a completion response into answer text, progress counts or one lasting
 * fault. `feed` holds leading white space until the first other byte picks the shape: a JSON
 * document gathers whole in `pending_`, while an event stream is cut into lines, then events, then
 * JSON objects for the reader of the server's API. `finish` comes after the last `feed`: it reads
 * the document or an unterminated tail, and gives the answer only when that is complete. Size
 * limits are checked before each buffer grows.
 */
#include "engine/remote/completion_stream.h"

#include <fmt/core.h>

#include <utility>

#include "platform/text.h"

namespace quorvel {

namespace {

using Json = nlohmann::json;

// Gives nothing for a missing key, a fraction, a string or a negative number, so callers keep the
// count they had. An unsigned value beyond the signed 64-bit range turns negative in the test and
// is refused too.
std::optional<uint64_t> count_of(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer() || it->get<int64_t>() < 0) return std::nullopt;
  return it->get<uint64_t>();
}

// The message and code of an error object as llama-server and OpenAI-compatible servers
// write it: {"error": {"message": ..., "code": ...}}, {"error": "..."} or {"message": ...}.
StreamFault server_error(const Json& error) {
  // These defaults stand when the object has no usable message or code.
  StreamFault fault{"the server reported an error", 0};
  if (error.is_string()) {
    fault.message = error.get<std::string>();
  } else if (error.is_object()) {
    if (auto message = error.find("message"); message != error.end() && message->is_string()) {
      fault.message = message->get<std::string>();
    }
    if (auto code = error.find("code"); code != error.end() && code->is_number_integer()) {
      fault.code = code->get<int>();
    }
  }
  // The cut counts bytes and may split a multi-byte character, so the UTF-8 repair has to come
  // after it.
  fault.message = replace_invalid_utf8(fault.message.substr(0, 500));
  return fault;
}

}  // namespace

// Records the fault so that `feed` and `finish` keep returning it, and drops the partial input,
// which will not be read again. Callers must not pass on views into `pending_` or `data_`, since
// both are cleared here.
std::expected<void, StreamFault> CompletionStream::fault(std::string message, int code) {
  fault_ = StreamFault{std::move(message), code};
  pending_.clear();
  data_.clear();
  return std::unexpected(*fault_);
}

bool CompletionStream::take_news() {
  return std::exchange(news_, false);
}

std::expected<void, StreamFault> CompletionStream::feed(std::string_view bytes) {
  if (fault_) return std::unexpected(*fault_);
  if (shape_ == Shape::unknown) {
    // White space alone does not tell the shape; it belongs to what follows (blank lines, or
    // the start of the first line), so it is kept, whatever the pieces the bytes came in.
    // Only JSON's white space: a multi-byte character could be cut between two pieces.
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    const std::string_view start = first == std::string_view::npos ? "" : bytes.substr(first);
    if (start.empty()) {
      if (leading_.size() + bytes.size() > MAX_EVENT_BYTES) {
        return fault(fmt::format("response line longer than {} bytes", MAX_EVENT_BYTES));
      }
      leading_.append(bytes);
      return {};
    }
    // Decided once per response: `{` as the first byte that is not white space means one JSON
    // document, anything else an event stream.
    shape_ = start.front() == '{' ? Shape::document : Shape::events;
    if (!leading_.empty()) {
      // The held white space goes first to keep the byte order. With "\n" held and "data: x"
      // arriving, the stream sees an empty line, which dispatches nothing, and then the data line.
      const std::string held = std::exchange(leading_, std::string());
      if (auto read = feed_shaped(held); !read) return read;
    }
  }
  return feed_shaped(bytes);
}

std::expected<void, StreamFault> CompletionStream::feed_shaped(std::string_view bytes) {
  if (shape_ == Shape::document) {
    // Nothing is parsed yet; `finish` does that once the body is whole. With 1,048,570 bytes held,
    // 6 more still fit and 7 are a fault.
    if (pending_.size() + bytes.size() > MAX_EVENT_BYTES) {
      return fault(fmt::format("response larger than {} bytes", MAX_EVENT_BYTES));
    }
    pending_.append(bytes);
    return {};
  }
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    if (pending_.size() + part.size() > MAX_EVENT_BYTES) {
      return fault(fmt::format("response line longer than {} bytes", MAX_EVENT_BYTES));
    }
    // No line end yet: the part waits in `pending_` for the next call. "data: {" followed later by
    // "}\n" is read as the one line "data: {}".
    if (end == std::string_view::npos) {
      pending_.append(part);
      return {};
    }
    bytes.remove_prefix(end + 1);
    // The line moves into a local string because `line` may end in `fault`, which clears
    // `pending_` while the view is still in use. The explicit clear is needed since a moved-from
    // string has no guaranteed content.
    std::string text = std::move(pending_);
    pending_.clear();
    text.append(part);
    if (auto read = line(text); !read) return read;
  }
  return {};
}

// One line of the event stream: fields gather until a blank line dispatches the event.
std::expected<void, StreamFault> CompletionStream::line(std::string_view text) {
  // Lines may end in "\r\n"; without this a blank line would still hold "\r" and never dispatch
  // its event.
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.empty()) {
    if (data_.empty()) return {};
    // Moved out for the same reason as the line in `feed_shaped`: `event` can fault and clear
    // `data_` while parsing this text.
    std::string data = std::move(data_);
    data_.clear();
    return event(data);
  }
  if (text.front() == ':') return {};  // a comment: the server's keep-alive ping
  const std::size_t colon = text.find(':');
  const std::string_view field = text.substr(0, colon);
  if (field != "data" && field != "error") return {};  // event names, ids: nothing to us
  std::string_view value = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  // Only one space after the colon belongs to the syntax; further spaces are part of the value.
  if (value.starts_with(' ')) value.remove_prefix(1);
  // The extra byte is for the newline that joins several data lines, and is counted for the first
  // line too, so a single value may have 1,048,575 bytes.
  if (data_.size() + value.size() + 1 > MAX_EVENT_BYTES) {
    return fault(fmt::format("response event longer than {} bytes", MAX_EVENT_BYTES));
  }
  if (!data_.empty()) data_ += '\n';
  data_.append(value);
  return {};
}

std::expected<void, StreamFault> CompletionStream::event(std::string_view data) {
  if (trim(data) == "[DONE]") {
    if (!finished_) return fault("the stream ended before the answer was complete");
    return {};
  }
  // With exceptions off, bad JSON comes back as a discarded value, which is tested next.
  Json object = Json::parse(data, nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    return fault("the server sent something that is not a JSON object");
  }
  // Tested before `finished_`, so an error sent after the final event still turns the response
  // into a fault.
  if (auto error = object.find("error"); error != object.end() && !error->is_null()) {
    StreamFault reported = server_error(*error);
    return fault(std::move(reported.message), reported.code);
  }
  // After the final event only a closing [DONE] or pings may come; the answer is complete.
  if (finished_) return {};
  return api_ == RemoteApi::native ? native(object) : openai(object);
}

std::expected<void, StreamFault> CompletionStream::native(const Json& object) {
  if (auto content = object.find("content"); content != object.end()) {
    if (!content->is_string()) return fault("the server sent a content that is not text");
    // An event may have progress without content while the prompt is being read, but one with
    // neither is a fault.
    if (auto added = append(content->get_ref<const std::string&>()); !added) return added;
  } else if (object.find("prompt_progress") == object.end()) {
    return fault("the server sent an event without content");
  }
  if (auto progress = object.find("prompt_progress");
      progress != object.end() && progress->is_object()) {
    auto total = count_of(*progress, "total");
    auto processed = count_of(*progress, "processed");
    if (total) progress_.prompt_tokens = total;
    // Only a changed count is news, so repeated figures do not make `take_news` report movement.
    if (processed && *processed != progress_.prompt_done) {
      progress_.prompt_done = *processed;
      news_ = true;
    }
  }
  // A zero is ignored so that it cannot overwrite a prompt length learned from `prompt_progress`.
  if (auto evaluated = count_of(object, "tokens_evaluated"); evaluated && *evaluated > 0) {
    progress_.prompt_tokens = evaluated;
  }
  if (auto predicted = count_of(object, "tokens_predicted");
      predicted && *predicted != progress_.generated) {
    progress_.generated = *predicted;
    news_ = true;
  }
  if (auto stop = object.find("stop"); stop != object.end() && stop->is_boolean()) {
    finished_ = stop->get<bool>();
  }
  return {};
}

std::expected<void, StreamFault> CompletionStream::openai(const Json& object) {
  auto choices = object.find("choices");
  if (choices == object.end() || !choices->is_array()) {
    // A last event may carry only the usage.
    if (object.contains("usage")) return {};
    return fault("the server sent an event without choices");
  }
  // An empty list is skipped, not refused; otherwise only the first choice is read.
  if (choices->empty()) return {};
  const Json& choice = choices->front();
  if (!choice.is_object()) return fault("the server sent a choice that is not an object");
  if (auto text = choice.find("text"); text != choice.end() && !text->is_null()) {
    if (!text->is_string()) return fault("the server sent a text that is not text");
    // This API's events are not read for a token count, so each piece with text counts as one
    // token.
    if (!text->get_ref<const std::string&>().empty()) ++progress_.generated;
    if (auto added = append(text->get_ref<const std::string&>()); !added) return added;
  }
  // Any reason that is not null ends the answer. It is read after the text, so a last event
  // carrying both loses nothing.
  if (auto reason = choice.find("finish_reason"); reason != choice.end() && !reason->is_null()) {
    finished_ = true;
  }
  return {};
}

std::expected<void, StreamFault> CompletionStream::append(std::string_view piece) {
  // Checked before appending, so `answer_` never exceeds the limit; an empty piece passes but is
  // not news.
  if (answer_.size() + piece.size() > MAX_ANSWER_BYTES) {
    return fault(fmt::format("answer longer than {} bytes", MAX_ANSWER_BYTES));
  }
  if (!piece.empty()) news_ = true;
  answer_.append(piece);
  return {};
}

std::expected<std::string, StreamFault> CompletionStream::finish() {
  if (fault_) return std::unexpected(*fault_);
  if (shape_ == Shape::document) {
    std::string body = std::move(pending_);
    pending_.clear();
    Json object = Json::parse(body, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
      fault("the server sent something that is not a JSON object");
      return std::unexpected(*fault_);
    }
    if (auto error = object.find("error"); error != object.end() && !error->is_null()) {
      fault_ = server_error(*error);
      return std::unexpected(*fault_);
    }
    // The same readers serve a whole document, which has the fields of a single event here.
    auto read = api_ == RemoteApi::native ? native(object) : openai(object);
    if (!read) return std::unexpected(read.error());
    // A whole document is the whole answer, whether or not it says so.
    finished_ = true;
  } else if (!pending_.empty() || !data_.empty()) {
    // An event without its closing blank line: take it if it is whole.
    if (!pending_.empty()) {
      std::string last = std::move(pending_);
      pending_.clear();
      if (auto read = line(last); !read) return std::unexpected(read.error());
    }
    // Plays the part of the missing blank line and dispatches what `data_` holds; with nothing
    // gathered it does nothing.
    if (auto read = line(""); !read) return std::unexpected(read.error());
  }
  // Reached also by an empty or all-white-space body, whose shape was never decided.
  if (!finished_) {
    fault("the stream ended before the answer was complete");
    return std::unexpected(*fault_);
  }
  return std::move(answer_);
}

}  // namespace quorvel
