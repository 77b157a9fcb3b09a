#pragma once

#include <memory>

namespace orvf {

class Variableinformation;
class XmlNode;

// Makes the typed variable of one lggrdev:VariableInfo element.
class VariableInfoCreator {
public:
    VariableInfoCreator() = delete;

    // A new variable of the class that the element's Type names, holding a
    // copy of every attribute; null for another element, a missing Type
    // (silently) or an unknown Type (with a warning).
    static std::shared_ptr<Variableinformation> CreateVariableInfo(const XmlNode& element);
};

}  // namespace orvf
