// Markup helpers that escape by default. Every attribute value and every
// element content given as plain text is HTML-escaped ("&", "<", ">" and the
// double quote as entities; text without them comes out unchanged). Markup
// that is already markup — other elements, entities such as "&nbsp;" — goes in
// only through TRaw, the one explicit way to write raw markup.
//
// The helpers write the exact attribute order and spacing the pages have
// always used, so a page built with them is byte for byte what it was.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace orv {

// Text placed in markup or attribute values, escaped.
[[nodiscard]] std::string Esc(std::string_view text);
// Text placed inside a single- or double-quoted script string.
[[nodiscard]] std::string JsEsc(std::string_view text);

// Markup written as it stands. Nothing dynamic goes in here unescaped.
class TRaw {
 public:
  explicit TRaw(std::string markup) : markup_(std::move(markup)) {}
  [[nodiscard]] const std::string& Markup() const { return markup_; }

 private:
  std::string markup_;
};

// A piece of page text: plain text is escaped when it is made, TRaw is taken
// as it stands.
class TText {
 public:
  TText(std::string_view plain) : markup_(Esc(plain)) {}  // NOLINT: escaping is the point
  TText(const char* plain) : TText(std::string_view(plain)) {}
  TText(const std::string& plain) : TText(std::string_view(plain)) {}
  TText(const TRaw& raw) : markup_(raw.Markup()) {}
  [[nodiscard]] const std::string& Markup() const { return markup_; }

 private:
  std::string markup_;
};

// One attribute: name="value", the value escaped unless TRaw.
struct TAttr {
  std::string_view name;
  TText value;
};
using TAttrs = std::initializer_list<TAttr>;

// " name=\"value\"" for each attribute, in order.
[[nodiscard]] std::string Attributes(TAttrs attrs);
// "<tag attrs>" and "<tag attrs/>".
[[nodiscard]] std::string StartTag(std::string_view tag, TAttrs attrs);
[[nodiscard]] std::string EmptyTag(std::string_view tag, TAttrs attrs);
// "<tag attrs>content</tag>".
[[nodiscard]] std::string Element(std::string_view tag, TAttrs attrs, const TText& content);

// <input type="hidden" name="N" value="V"/>
[[nodiscard]] std::string HiddenInput(const TText& name, const TText& value);
// <input type="hidden" attrs/>, for the pages whose hidden fields also carry an id.
[[nodiscard]] std::string HiddenInput(TAttrs attrs);
// <input type="text" name="N" value="V"/>
[[nodiscard]] std::string TextInput(const TText& name, const TText& value);
// <input type="text" attrs/>
[[nodiscard]] std::string TextInput(TAttrs attrs);
// <select name="N">options</select>; the options are markup (Option below).
[[nodiscard]] std::string Select(const TText& name, const TRaw& options);
// <option value="V" selected="selected">C</option>, or <option value="V" >C</option>
// when not selected. spaceBeforeClose writes one more space before the ">"
// (the default-font list has always had it).
[[nodiscard]] std::string Option(const TText& value, const TText& caption, bool selected,
                                 bool spaceBeforeClose = false);
// <option>C</option>
[[nodiscard]] std::string Option(const TText& caption);
// <input type="checkbox" name="N" value="V" checked="checked"/>, or with " />"
// when not checked.
[[nodiscard]] std::string Checkbox(const TText& name, const TText& value, bool checked);
// <a href="H">C</a> and <a href="H" title="T">C</a>
[[nodiscard]] std::string Link(const TText& href, const TText& caption);
[[nodiscard]] std::string Link(const TText& href, const TText& title, const TText& caption);
// <script type="module" src="S"></script>: a script file that a page names.
// Page scripts are ES modules (www/markup.js lists what they put on window).
[[nodiscard]] std::string ScriptFile(const TText& src);
// <input type="submit" name="N" value="C"/>
[[nodiscard]] std::string SubmitButton(const TText& name, const TText& caption);

}  // namespace orv
