#pragma once

#include <string>

#include "message/PVXMLElement.h"

namespace orvf {

// Root of a request document: the request id and who sends it.
class CommandRequestElement : public PVXMLElement {
public:
    CommandRequestElement(const std::string& id, const std::string& logger_id, const std::string& plant_id);
    ~CommandRequestElement() override;

    std::string TagName() const override;
    void SetAttributes(Poco::AutoPtr<Poco::XML::Element> element) const override;

private:
    std::string id_;
    std::string logger_id_;
    std::string plant_id_;
};

}  // namespace orvf
