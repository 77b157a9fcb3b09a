/*
 * Parses two message texts into XmlNode trees and walks them side by side, giving a gtest result
 * that says where they first differ. SameTree parses and starts the walk at the root; SameNode
 * checks one pair of nodes and calls itself for their children. Trimmed supplies the text rule,
 * and Describe turns attributes into readable failure output.
 */
#pragma once

// Compares server messages as XML trees: names, attributes (in any order)
// and text values (surrounding whitespace ignored) must match recursively,
// and so must the number and order of the children.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "foundation/XmlNode.h"

namespace orvf {
namespace message_test {

inline std::string Trimmed(const std::string& text) {
    const std::string blanks = " \t\r\n";
    // Text made only of blanks counts as empty, so the line breaks and indentation between child
    // tags compare equal to no text.
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

inline std::string Describe(const XmlNode& node) {
    std::ostringstream out;
    out << "<" << node.name_;
    for (const auto& attribute : *node.attributes_) out << " " << attribute.first << "=\"" << attribute.second << "\"";
    out << ">";
    return out.str();
}

// `here` names the expected node, e.g. "/commandRequest/requestData[1]".
inline ::testing::AssertionResult SameNode(const XmlNode& actual, const XmlNode& expected, const std::string& here) {
    if (actual.name_ != expected.name_) {
        return ::testing::AssertionFailure() << here << ": name is \"" << actual.name_ << "\"";
    }
    if (*actual.attributes_ != *expected.attributes_) {
        return ::testing::AssertionFailure()
               << here << ": attributes are " << Describe(actual) << ", expected " << Describe(expected);
    }
    if (Trimmed(actual.value_) != Trimmed(expected.value_)) {
        return ::testing::AssertionFailure() << here << ": text is \"" << Trimmed(actual.value_) << "\", expected \""
                                             << Trimmed(expected.value_) << "\"";
    }
    // Must come before the loop below, which uses one index for both child lists.
    if (actual.children_->size() != expected.children_->size()) {
        return ::testing::AssertionFailure()
               << here << ": " << actual.children_->size() << " children, expected " << expected.children_->size();
    }
    for (std::size_t i = 0; i < expected.children_->size(); ++i) {
        const XmlNode& expected_child = *(*expected.children_)[i];
        // The path grows by name and zero-based position among the siblings of whatever name: the
        // second child of /commandRequest, a requestData, becomes /commandRequest/requestData[1].
        const ::testing::AssertionResult child = SameNode(
            *(*actual.children_)[i], expected_child, here + "/" + expected_child.name_ + "[" + std::to_string(i) + "]");
        // The deepest call has already put the full path in its message, so the first difference
        // is passed up unchanged.
        if (!child) return child;
    }
    return ::testing::AssertionSuccess();
}

// Parses both texts and compares the trees.
inline ::testing::AssertionResult SameTree(const std::string& actual_text, const std::string& expected_text) {
    // The expected text is parsed first, so a typing error in a test is reported as such and not
    // blamed on the message.
    const std::unique_ptr<XmlNode> expected = XmlNode::ParseString(expected_text);
    if (!expected) return ::testing::AssertionFailure() << "expected text does not parse: " << expected_text;
    const std::unique_ptr<XmlNode> actual = XmlNode::ParseString(actual_text);
    if (!actual) return ::testing::AssertionFailure() << "message does not parse: " << actual_text;
    ::testing::AssertionResult result = SameNode(*actual, *expected, "/" + expected->name_);
    if (!result) result << "\nmessage:\n" << actual_text;
    return result;
}

}  // namespace message_test
}  // namespace orvf
