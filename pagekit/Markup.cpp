/*
 * Builds the HTML tags of the pages as strings. Escaping happens once, when plain text becomes a
 * TText on its way into a helper; after that the code only joins finished markup. Attributes
 * writes the list that the tag builders share, and Element adds content and an end tag, which the
 * select, link and script helpers build on. Results are plain strings, so nesting one inside
 * another takes TRaw, or its markup would be escaped as text.
 */
#include "pagekit/Markup.h"

#include "base/WebFuncs.h"
#include "pagekit/StaticFiles.h"

namespace orv {

std::string Esc(std::string_view text) { return EscapeMarkup(text); }

std::string JsEsc(std::string_view text) { return ScriptEscape(text); }

std::string Attributes(TAttrs attrs) {
  std::string out;
  for (const TAttr& a : attrs) {
    out += ' ';
    out += a.name;
    out += "=\"";
    // The value was escaped when its TText was made, so escaping it again would show entities as
    // text. The name is written as it stands.
    out += a.value.Markup();
    out += '"';
  }
  return out;
}

std::string StartTag(std::string_view tag, TAttrs attrs) {
  std::string out(1, '<');
  out += tag;
  out += Attributes(attrs);
  out += '>';
  return out;
}

std::string EmptyTag(std::string_view tag, TAttrs attrs) {
  std::string out(1, '<');
  out += tag;
  out += Attributes(attrs);
  out += "/>";
  return out;
}

std::string Element(std::string_view tag, TAttrs attrs, const TText& content) {
  std::string out = StartTag(tag, attrs);
  out += content.Markup();
  out += "</";
  out += tag;
  out += '>';
  return out;
}

std::string HiddenInput(const TText& name, const TText& value) {
  return HiddenInput({{"name", name}, {"value", value}});
}

std::string HiddenInput(TAttrs attrs) {
  return "<input type=\"hidden\"" + Attributes(attrs) + "/>";
}

std::string TextInput(const TText& name, const TText& value) {
  return TextInput({{"name", name}, {"value", value}});
}

std::string TextInput(TAttrs attrs) { return "<input type=\"text\"" + Attributes(attrs) + "/>"; }

std::string Select(const TText& name, const TRaw& options) {
  return Element("select", {{"name", name}}, options);
}

std::string Option(const TText& value, const TText& caption, bool selected, bool spaceBeforeClose) {
  // The space after the value's closing quote is written in both cases, so an unselected option
  // has one space before the bracket, or two with spaceBeforeClose.
  return "<option value=\"" + value.Markup() + "\" " + (selected ? "selected=\"selected\"" : "") +
         (spaceBeforeClose ? " >" : ">") + caption.Markup() + "</option>";
}

std::string Option(const TText& caption) { return Element("option", {}, caption); }

std::string Checkbox(const TText& name, const TText& value, bool checked) {
  return "<input type=\"checkbox\" name=\"" + name.Markup() + "\" value=\"" + value.Markup() +
         "\" " + (checked ? "checked=\"checked\"" : "") + "/>";
}

std::string Link(const TText& href, const TText& caption) {
  return Element("a", {{"href", href}}, caption);
}

std::string Link(const TText& href, const TText& title, const TText& caption) {
  return Element("a", {{"href", href}, {"title", title}}, caption);
}

std::string ScriptFile(const TText& src) {
  // StaticAddress works on the already escaped src, and TRaw keeps its result from being escaped
  // again. The empty content still yields a separate end tag, which HTML needs for a script
  // element.
  return Element("script", {{"type", "module"}, {"src", TRaw(StaticAddress(src.Markup()))}}, "");
}

std::string SubmitButton(const TText& name, const TText& caption) {
  return "<input type=\"submit\"" + Attributes({{"name", name}, {"value", caption}}) + "/>";
}

}  // namespace orv
