// Parsing of a settings-sized file into an XmlNode tree and path lookups on it;
// writing trees with many children (file and compact text) and freeing deep trees.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <Poco/File.h>
#include <benchmark/benchmark.h>

#include "foundation/XmlNode.h"

namespace {

// The leading space lets calls be chained straight after a tag name. The value goes in unescaped,
// so it must hold no quote, ampersand or less-than sign.
std::string Attribute(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + value + "\"";
}

// A plant with four channels of 31 addresses, each address carrying about
// twenty attributes, plus a general section and a device list.
std::string SettingsText() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<SystemSetting xmlns=\"urn:orvf:systemsetting\" version=\"1.0\" loggerId=\"LG000123\">\n";
    xml += "\t<general>\n";
    // Each key becomes an element with its own name in the text, such as "value of plantName".
    // BM_Find looks up pvStartupDate, so that key has to stay.
    const char* general[] = {"plantName", "pvStartupDate", "summaryPeriod", "timeZone", "useMqtt", "logLevel",
                             "uploadInterval", "serverUrl", "ntpServer", "alertMail"};
    for (const char* key : general) {
        xml += std::string("\t\t<") + key + ">value of " + key + "</" + key + ">\n";
    }
    xml += "\t</general>\n\t<deviceList>\n";
    for (int d = 1; d <= 40; ++d) {
        // The id is unique while model and maker repeat: device 40 gets PCS-5 (40 % 7), Maker0 (40
        // % 5) and dev40.xml.
        xml += "\t\t<device" + Attribute("id", std::to_string(d)) + Attribute("model", "PCS-" + std::to_string(d % 7)) +
               Attribute("maker", "Maker" + std::to_string(d % 5)) + Attribute("file", "dev" + std::to_string(d) + ".xml") +
               "/>\n";
    }
    xml += "\t</deviceList>\n\t<channelList>\n";
    for (int channel = 1; channel <= 4; ++channel) {
        xml += "\t\t<channel" + Attribute("no", std::to_string(channel)) + Attribute("baudRate", "9600") +
               Attribute("parity", "none") + ">\n\t\t\t<addressList>\n";
        for (int address = 1; address <= 31; ++address) {
            xml += "\t\t\t\t<address" + Attribute("no", std::to_string(address));
            // Nineteen attributes plus "no" make twenty per address. The step of 20 per address
            // exceeds the highest index, 18, so no value repeats: channel 1 address 1 holds v1020
            // to v1038, address 2 starts at v1040, and channel 2 starts at v2020.
            for (int a = 0; a < 19; ++a) {
                xml += Attribute("attr" + std::to_string(a), "v" + std::to_string(channel * 1000 + address * 20 + a));
            }
            xml += "/>\n";
        }
        xml += "\t\t\t</addressList>\n\t\t</channel>\n";
    }
    xml += "\t</channelList>\n</SystemSetting>\n";
    return xml;
}

// Owns a temporary directory holding the settings text as a file. The write benchmarks put their
// output beside that file, so the recursive removal in the destructor clears it too.
class SettingsFile {
public:
    SettingsFile() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/orvf_xmlbench_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        dir_ = pattern;
        path_ = dir_ + "/SystemSetting.xml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a benchmark can read it.
        std::ofstream(path_, std::ios::binary) << SettingsText();
    }
    ~SettingsFile() { Poco::File(dir_).remove(true); }
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// Built on the first call and shared by the benchmarks until the process exits, so none of them
// may change the file itself.
const SettingsFile& File() {
    static SettingsFile file;
    return file;
}

// The tree goes out of scope inside the loop, so each timing covers reading the file, parsing it
// and freeing the tree.
void BM_ParseFile(benchmark::State& state) {
    const std::string& path = File().path();
    for (auto _ : state) {
        std::unique_ptr<orvf::XmlNode> root = orvf::XmlNode::ParseFile(path);
        if (!root) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMicrosecond);

// The text is built once before the loop, which leaves file access out of the timing. The byte
// count turns the result into a throughput.
void BM_ParseString(benchmark::State& state) {
    const std::string text = SettingsText();
    for (auto _ : state) {
        std::unique_ptr<orvf::XmlNode> root = orvf::XmlNode::ParseString(text);
        if (!root) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseString)->Unit(benchmark::kMicrosecond);

// Parsing happens once, outside the timed loop, so only the lookup is measured.
void BM_Find(benchmark::State& state, const char* path) {
    std::unique_ptr<orvf::XmlNode> root = orvf::XmlNode::ParseFile(File().path());
    if (!root) {
        state.SkipWithError("parse failed");
        return;
    }
    // Checked once up front, so that a path that no longer matches the generated settings is
    // reported and not timed as a fast miss.
    if (root->Find(path) == nullptr) state.SkipWithError("path not found");
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->Find(path));
    }
}
BENCHMARK_CAPTURE(BM_Find, general, "general/pvStartupDate");
// The numbers in these paths must exist in SettingsText: channel 4, address 31 and device 40 are
// the last entries of their lists, so shrinking a list there breaks the lookup here.
BENCHMARK_CAPTURE(BM_Find, channel4_addressList, "channelList/channel[no:4]/addressList");
BENCHMARK_CAPTURE(BM_Find, channel2_address31, "channelList/channel[no:2]/addressList/address[no:31]");
BENCHMARK_CAPTURE(BM_Find, device40, "deviceList/device[id:40]");

void BM_Write(benchmark::State& state) {
    std::unique_ptr<orvf::XmlNode> root = orvf::XmlNode::ParseFile(File().path());
    if (!root) {
        state.SkipWithError("parse failed");
        return;
    }
    // A path of its own keeps the shared input file intact for the parsing benchmarks. Every
    // iteration writes to this same path.
    const std::string out = File().path() + ".out";
    for (auto _ : state) {
        if (!root->Write(out)) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_Write)->Unit(benchmark::kMicrosecond);

// A root with `count` address entries of three attributes and a text child each,
// as a settings file that has grown very long.
std::unique_ptr<orvf::XmlNode> WideTree(int count) {
    // Only the root is held by a smart pointer. The other nodes are handed over through AddChild
    // and not deleted here. A count of 10000 gives 20002 elements: the root, the list, and an
    // address with its deviceName for each entry.
    std::unique_ptr<orvf::XmlNode> root(new orvf::XmlNode("SystemSetting"));
    orvf::XmlNode* list = new orvf::XmlNode("addressList");
    root->AddChild(list);
    for (int i = 0; i < count; ++i) {
        orvf::XmlNode* address = new orvf::XmlNode("address");
        address->SetAttribute("no", std::to_string(i));
        address->SetAttribute("type", "PCS");
        address->SetAttribute("model", "M-" + std::to_string(i % 13));
        orvf::XmlNode* name = new orvf::XmlNode("deviceName");
        name->SetValue("device " + std::to_string(i));
        address->AddChild(name);
        list->AddChild(address);
    }
    return root;
}

void BM_WriteWide(benchmark::State& state) {
    const std::unique_ptr<orvf::XmlNode> root = WideTree(static_cast<int>(state.range(0)));
    const std::string out = File().path() + ".wide";
    for (auto _ : state) {
        if (!root->Write(out)) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// One iteration per size, as the largest tree has 1000002 elements. Items are address entries, so
// a falling item rate from 10000 to 500000 shows a cost that grows faster than the tree.
BENCHMARK(BM_WriteWide)->Arg(10000)->Arg(30000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Same tree as BM_WriteWide but rendered to memory, which separates the cost of making text from
// that of the file.
void BM_ToTextWide(benchmark::State& state) {
    const std::unique_ptr<orvf::XmlNode> root = WideTree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->ToText());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ToTextWide)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A chain of `depth` nested elements: built, written as compact text, freed.
void BM_DeepTreeLifetime(benchmark::State& state) {
    for (auto _ : state) {
        std::unique_ptr<orvf::XmlNode> root(new orvf::XmlNode("n"));
        orvf::XmlNode* bottom = root.get();
        // Starts at 1 because the root is the first level, so 100000 gives exactly 100000 nested
        // elements. Keeping the bottom node avoids walking down the chain for each append.
        for (int64_t i = 1; i < state.range(0); ++i) {
            orvf::XmlNode* child = new orvf::XmlNode("n");
            bottom->AddChild(child);
            bottom = child;
        }
        // Each element sits one level deeper than the last, so a recursive ToText or destructor
        // would need 100000 nested calls here. The root is freed at the end of the iteration,
        // within the timing.
        benchmark::DoNotOptimize(root->ToText());
    }
}
BENCHMARK(BM_DeepTreeLifetime)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
