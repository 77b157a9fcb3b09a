#pragma once

#include <memory>
#include <string>

#include "upload/ResponseDataXmlElement.h"

namespace orvf {

class XmlNode;

// `requestData` holding one whole XmlNode tree; written like
// ResponseDataXmlElement (an empty tree makes writing throw).
class RequestXmlNodeDataElement : public ResponseDataXmlElement {
public:
    explicit RequestXmlNodeDataElement(std::unique_ptr<XmlNode> tree);
    ~RequestXmlNodeDataElement() override;

    std::string TagName() const override;
};

}  // namespace orvf
