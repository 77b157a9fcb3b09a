#pragma once
// ECHONET Lite device definition files (root lggrdev:EchonetLiteDevices):
// which properties of a device model are read, how their values scale and
// which measurement and error each one feeds. Nothing is kept: every call
// reads the file again.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "echonet/EchonetLite.h"

namespace orvf {

class XmlNode;

}  // namespace orvf

namespace Poco {
namespace XML {
class Element;
}  // namespace XML
}  // namespace Poco

namespace orvf {

class EchonetDeviceOperationFactory {
public:
    // One loaded definition; read-only once CreateENDev has returned it.
    class EchonetDevice {
    public:
        class EchonetProperty {
        public:
            virtual ~EchonetProperty() = default;
            std::string name_;
            std::string type_;
            std::int32_t epc_ = 0;
            std::string timing_;
            std::int32_t size_ = 0;
            std::string unit_;
            std::int32_t scale_factor_ = 0;
            std::string measurement_id_;
            std::string err_code_;
            std::string err_level_;
            std::string err_bit_;
        };
        using PropertyList = std::list<std::shared_ptr<EchonetProperty>>;

        virtual ~EchonetDevice() = default;
        std::string type_;
        std::string model_;
        std::string model_version_;
        std::uint8_t class_group_code_ = 0;
        std::uint8_t class_code_ = 0;
        std::string error_type_;
        // Null when the file has no property list.
        std::shared_ptr<PropertyList> properties_;
    };

    virtual ~EchonetDeviceOperationFactory() = default;

    // The lggrdev:EchonetLiteDevices tree of the definition folder's file of
    // that plain name; null for a name that is not plain, another root or a
    // file that does not parse (Warning).
    static std::shared_ptr<XmlNode> LoadDeviceXmlFile(const std::string& file_name);
    // The same for a full path.
    static std::shared_ptr<XmlNode> LoadDeviceXml(const std::string& path);
    // The definition of a loaded tree; the device is asked only for the
    // scale tables of "unit" properties. Null without a tree or a
    // lggrdev:Device first element.
    static std::shared_ptr<EchonetDevice> CreateENDev(const std::shared_ptr<XmlNode>& tree,
                                                      const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device);
    // Writes the element as the root of the folder's file named by the
    // tree root's "FileName" (a plain name); false when refused or not written.
    static bool WriteDeviceXml(const XmlNode& tree, Poco::XML::Element* element);

    // The scale factor of a "unit" property: the first row of its list whose
    // "Target" is the property's EPC and whose "value" the device answers.
    static std::int32_t GetTargetScaleFactor(std::int32_t epc, const XmlNode& property_list,
                                             const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device);
};

}  // namespace orvf
