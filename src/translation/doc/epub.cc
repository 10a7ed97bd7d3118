#include "translation/doc/epub.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/text.h"
#include "translation/doc/html.h"
#include "translation/doc/limits.h"
#include "translation/doc/package/edits.h"
#include "translation/doc/package/relationships.h"
#include "translation/doc/package/xml.h"

namespace quorvel {
namespace {

// ---- The XHTML documents: the HTML reader in XML mode, one slot per segment.

Result<std::vector<TextSlot>> extract_xhtml(std::string_view xml, std::vector<Segment>& segments) {
  auto page = split_html(std::string(xml), HtmlMode::xml);
  if (!page) return std::unexpected(page.error());
  std::vector<TextSlot> slots;
  for (auto& segment : page->segments) {
    slots.push_back({SlotRole::carrier, segments.size()});
    segments.push_back(std::move(segment));
  }
  return slots;
}

Result<std::string> rewrite_xhtml(std::string_view xml, const std::vector<TextSlot>& slots,
                                  const std::vector<Segment>& segments,
                                  const Translations& translations, std::string_view target) {
  auto page = split_html(std::string(xml), HtmlMode::xml);
  if (!page) return std::unexpected(page.error());
  if (page->segments.size() != slots.size()) return source_changed("the document's paragraphs");
  Translations own;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (page->segments[i].text != segments[slots[i].segment].text) {
      return source_changed("the document's paragraphs");
    }
    own.push_back(translations[slots[i].segment]);
  }
  return render_html(*page, own, target);
}

Result<std::string> rewrite_without_target(std::string_view, const std::vector<TextSlot>&,
                                           const std::vector<Segment>&, const Translations&) {
  return fail(ErrorKind::invalid_argument, "this part is written with its target language");
}

// ---- The package document and the NCX: elements holding text alone.

enum class Use { translated, language };

/// An element of interest: `parents` empty means anywhere.
struct TextRule {
  std::string_view name;
  Use use;
  std::span<const std::string_view> parents;
};

struct FoundText {
  Use use;
  ByteSpan content;
  std::string text;
};

// Finds the content of the elements of `rules` that hold text and no element, and where the
// root's xml:lang value sits.
class TextFinder : public XmlHandler {
 public:
  TextFinder(std::string_view xml, std::span<const TextRule> rules) : xml_(xml), rules_(rules) {}

  void start(std::string_view name, ByteSpan tag, bool self_closing) override {
    if (stack_.empty() && !root_seen_) root_language(tag);
    root_seen_ = true;
    if (current_) current_->nested = true;
    if (self_closing) return;
    if (!current_) {
      for (const auto& rule : rules_) {
        if (rule.name != name) continue;
        if (!rule.parents.empty() &&
            (stack_.empty() || std::find(rule.parents.begin(), rule.parents.end(), stack_.back()) ==
                                   rule.parents.end()))
          continue;
        current_ = Open{rule.use, stack_.size(), tag.end, {}, false};
      }
    }
    stack_.emplace_back(name);
  }

  void end(std::string_view, ByteSpan tag) override {
    if (!stack_.empty()) stack_.pop_back();
    if (!current_ || current_->depth != stack_.size()) return;
    if (!current_->nested) {
      found.push_back({current_->use, {current_->begin, tag.begin}, std::move(current_->text)});
    }
    current_.reset();
  }

  void text(std::string_view decoded) override {
    if (current_) current_->text += decoded;
  }

  std::vector<FoundText> found;
  std::optional<ByteSpan> root_lang;

 private:
  void root_language(ByteSpan tag) {
    const std::string_view bytes = xml_.substr(tag.begin, tag.end - tag.begin);
    const std::string_view value = raw_attribute(bytes, "xml:lang");
    if (value.empty()) return;
    const auto begin = static_cast<std::size_t>(value.data() - xml_.data());
    root_lang = ByteSpan{begin, begin + value.size()};
  }

  struct Open {
    Use use;
    std::size_t depth;
    std::size_t begin;
    std::string text;
    bool nested;
  };
  std::string_view xml_;
  std::span<const TextRule> rules_;
  std::vector<std::string> stack_;
  std::optional<Open> current_;
  bool root_seen_ = false;
};

Result<TextFinder> find_texts(std::string_view xml, std::span<const TextRule> rules) {
  TextFinder finder(xml, rules);
  if (auto parsed = parse_xml(xml, finder); !parsed) return std::unexpected(parsed.error());
  return finder;
}

template <std::span<const TextRule> (*rules)()>
Result<std::vector<TextSlot>> extract_texts(std::string_view xml, std::vector<Segment>& segments) {
  auto finder = find_texts(xml, rules());
  if (!finder) return std::unexpected(finder.error());
  std::vector<TextSlot> slots;
  for (const auto& found : finder->found) {
    if (found.use != Use::translated) continue;
    std::string_view text = trim(found.text);
    if (text.empty()) {
      slots.push_back({});
      continue;
    }
    slots.push_back({SlotRole::carrier, segments.size()});
    segments.push_back(Segment{std::string(text)});
  }
  return slots;
}

template <std::span<const TextRule> (*rules)()>
Result<std::string> rewrite_texts(std::string_view xml, const std::vector<TextSlot>& slots,
                                  const std::vector<Segment>& segments,
                                  const Translations& translations, std::string_view target) {
  auto finder = find_texts(xml, rules());
  if (!finder) return std::unexpected(finder.error());
  std::vector<Edit> edits;
  std::size_t slot = 0;
  for (const auto& found : finder->found) {
    if (found.use == Use::language) {
      if (target.empty()) continue;
      std::string bytes;
      append_escaped(bytes, target);
      edits.push_back({found.content, std::move(bytes)});
      continue;
    }
    if (slot >= slots.size()) return source_changed("the part's titles");
    const TextSlot& at = slots[slot++];
    if (at.role != SlotRole::carrier) continue;
    if (std::string(trim(found.text)) != segments[at.segment].text) {
      return source_changed("the part's titles");
    }
    const auto& translation = translations[at.segment];
    if (!translation || *translation == segments[at.segment].text) continue;
    std::string bytes;
    append_escaped(bytes, *translation);
    edits.push_back({found.content, std::move(bytes)});
  }
  if (slot != slots.size()) return source_changed("the part's titles");
  if (finder->root_lang && !target.empty()) {
    std::string bytes;
    append_escaped(bytes, target);
    edits.push_back({*finder->root_lang, std::move(bytes)});
  }
  return apply_edits(xml, std::move(edits));
}

std::span<const TextRule> opf_rules() {
  static constexpr TextRule RULES[] = {{"dc:title", Use::translated, {}},
                                       {"dc:description", Use::translated, {}},
                                       {"dc:language", Use::language, {}}};
  return RULES;
}

std::span<const TextRule> ncx_rules() {
  static constexpr std::string_view LABELS[] = {"navLabel", "docTitle"};
  static constexpr TextRule RULES[] = {{"text", Use::translated, LABELS}};
  return RULES;
}

// ---- Finding the parts.

std::string percent_decoded(std::string_view href) {
  href = href.substr(0, href.find('#'));
  std::string out;
  for (std::size_t i = 0; i < href.size(); ++i) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (href[i] == '%' && i + 2 < href.size() && hex(href[i + 1]) && hex(href[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(href.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += href[i];
    }
  }
  return out;
}

// The package document named by META-INF/container.xml.
class RootfileFinder : public XmlHandler {
 public:
  explicit RootfileFinder(std::string_view xml) : xml_(xml) {}
  void start(std::string_view name, ByteSpan tag, bool) override {
    if (name != "rootfile" || !path.empty()) return;
    path = percent_decoded(raw_attribute(xml_.substr(tag.begin, tag.end - tag.begin), "full-path"));
  }
  void end(std::string_view, ByteSpan) override {}
  void text(std::string_view) override {}
  std::string path;

 private:
  std::string_view xml_;
};

struct ManifestItem {
  std::string id;
  std::string path;  // the entry name
  std::string media_type;
};

// The manifest's items and the spine's order.
class ManifestReader : public XmlHandler {
 public:
  ManifestReader(std::string_view xml, std::string_view opf) : xml_(xml), opf_(opf) {}
  void start(std::string_view name, ByteSpan span, bool) override {
    const std::string_view tag = xml_.substr(span.begin, span.end - span.begin);
    if (name == "item") {
      items.push_back({std::string(raw_attribute(tag, "id")),
                       target_part(opf_, percent_decoded(raw_attribute(tag, "href"))),
                       std::string(raw_attribute(tag, "media-type"))});
    } else if (name == "itemref") {
      spine.emplace_back(raw_attribute(tag, "idref"));
    }
  }
  void end(std::string_view, ByteSpan) override {}
  void text(std::string_view) override {}
  std::vector<ManifestItem> items;
  std::vector<std::string> spine;

 private:
  std::string_view xml_;
  std::string_view opf_;
};

Result<std::string> package_document(const EntryReader& package) {
  auto container = package.named("META-INF/container.xml");
  if (!container) return std::unexpected(container.error());
  if (!*container) return fail(ErrorKind::format, "the book has no META-INF/container.xml");
  RootfileFinder finder(**container);
  if (auto parsed = parse_xml(**container, finder); !parsed) {
    return fail(ErrorKind::format, "parsing META-INF/container.xml", parsed.error().message);
  }
  if (finder.path.empty() || package.find(finder.path) == package.entries.size()) {
    return fail(ErrorKind::format, "the book's container names no package document in it");
  }
  return finder.path;
}

Result<std::vector<ChosenPart>> choose_parts(const EntryReader& package) {
  auto opf_name = package_document(package);
  if (!opf_name) return std::unexpected(opf_name.error());
  auto opf = package.named(*opf_name);
  if (!opf) return std::unexpected(opf.error());
  ManifestReader manifest(**opf, *opf_name);
  if (auto parsed = parse_xml(**opf, manifest); !parsed) {
    return fail(ErrorKind::format, fmt::format("parsing {}", *opf_name), parsed.error().message);
  }
  std::vector<ChosenPart> chosen{{package.find(*opf_name), &EPUB_OPF_PART}};
  auto choose = [&](const ManifestItem& item) {
    const PartReader* reader = item.media_type == "application/xhtml+xml"      ? &EPUB_XHTML_PART
                               : item.media_type == "application/x-dtbncx+xml" ? &EPUB_NCX_PART
                                                                               : nullptr;
    const std::size_t entry = package.find(item.path);
    if (reader == nullptr || entry == package.entries.size()) return;
    for (const auto& part : chosen) {
      if (part.entry == entry) return;
    }
    chosen.push_back({entry, reader});
  };
  for (const auto& id : manifest.spine) {
    for (const auto& item : manifest.items) {
      if (item.id == id) choose(item);
    }
  }
  for (const auto& item : manifest.items) choose(item);
  return chosen;
}

}  // namespace

const PartReader EPUB_XHTML_PART{extract_xhtml, rewrite_without_target, rewrite_xhtml};
const PartReader EPUB_OPF_PART{extract_texts<opf_rules>, rewrite_without_target,
                               rewrite_texts<opf_rules>};
const PartReader EPUB_NCX_PART{extract_texts<ncx_rules>, rewrite_without_target,
                               rewrite_texts<ncx_rules>};
const PackageFormat EPUB_FORMAT{"epub", EPUB_LIMITS, choose_parts, "mimetype"};

}  // namespace quorvel
