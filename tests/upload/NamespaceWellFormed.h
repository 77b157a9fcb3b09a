#pragma once

// Reads a document the daemon sends as a namespace-aware receiver does
// (Poco's DOM parser with namespace processing on): every prefix used must be
// bound, every text must be XML. Independent of the daemon's own reader.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/SAX/XMLReader.h>

namespace orvf {
namespace message_test {

inline ::testing::AssertionResult NamespaceWellFormed(const std::string& text) {
    Poco::XML::DOMParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    try {
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
        if (document->documentElement() == nullptr) {
            return ::testing::AssertionFailure() << "no document element in\n" << text;
        }
    } catch (const Poco::Exception& e) {
        return ::testing::AssertionFailure() << e.displayText() << " in\n" << text;
    }
    return ::testing::AssertionSuccess();
}

// Every request a test cloud received (anything with a `body`), each read as
// above; the first one refused names its place.
template <typename Requests>
::testing::AssertionResult AllNamespaceWellFormed(const Requests& requests) {
    std::size_t index = 0;
    for (const auto& request : requests) {
        ++index;
        ::testing::AssertionResult result = NamespaceWellFormed(request.body);
        if (!result) return ::testing::AssertionFailure() << "request " << index << ": " << result.message();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace message_test
}  // namespace orvf
