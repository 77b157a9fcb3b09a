#pragma once

#include <string>

namespace orvf {

// Texts from the settings, the catalogue, the databases and the logs put
// into a page: written with character references so that none of them acts
// as mark-up, in element content or in a quoted attribute.
class HtmlText {
public:
    HtmlText() = delete;

    // "&", "<", ">", '"' and "'" as &amp; &lt; &gt; &quot; &#39;.
    static std::string Escape(const std::string& text);
};

}  // namespace orvf
