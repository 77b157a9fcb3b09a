#pragma once

#include <memory>
#include <string>

namespace orvf {

class PVXMLElement;

// One server message: owns the root element and writes the whole document.
class PVXMLDocument {
public:
    // Takes the root over; a null root throws Poco::InvalidArgumentException.
    explicit PVXMLDocument(std::unique_ptr<PVXMLElement> root);
    virtual ~PVXMLDocument();

    PVXMLDocument(const PVXMLDocument&) = delete;
    PVXMLDocument& operator=(const PVXMLDocument&) = delete;

    // The document with XML declaration, pretty printed, "\n" line ends,
    // every text and attribute value cleaned (TextCleaner).
    // DOM errors (and the exception of a data element without its tree)
    // pass to the caller.
    std::string ToString() const;

    const PVXMLElement* GetRoot() const { return root_.get(); }

private:
    std::unique_ptr<PVXMLElement> root_;
};

}  // namespace orvf
