// A report as one self-contained HTML document: its stylesheet and the
// pictures it refers to written into the page, so the file needs nothing
// beside it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Where the pictures a report page refers to are: URLs that start with
// urlPrefix name a file of folder.
struct TPictureSource {
  std::string urlPrefix;
  std::string folder;  // ends in "/"
};

// The text with every picture it refers to written in as a data: URI: in
// HTML the src attributes, in a stylesheet the url() values. A reference
// outside the sources, to a name the report-name rule refuses, to a file that
// cannot be read or of a kind other than PNG, JPEG, GIF or SVG stays as it is.
[[nodiscard]] std::string InlinePictures(std::string_view text, bool stylesheet,
                                         const std::vector<TPictureSource>& sources);

// The page: the head with the title (escaped here) and the stylesheet, the
// report's HTML, the end; the pictures of the sources written in.
[[nodiscard]] std::string HtmlDocument(std::string_view title, std::string_view stylesheet,
                                       std::string_view html,
                                       const std::vector<TPictureSource>& sources);

}  // namespace orv
