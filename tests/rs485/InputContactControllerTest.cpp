// The contact settings as the controller reads them: the relay contacts and
// their duplicates, the error codes of relay contacts, which contacts are
// watched, and the contact-status rows of every edge of a configured one.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedBoard.h"
#include "database/ContactInputStatusDatabase.h"
#include "foundation/XmlNode.h"
#include "message/InputContactResult.h"
#include "rs485/ContactWatchOutlets.h"
#include "rs485/DiDoController.h"
#include "rs485/InputContactController.h"
#include "settings/LoggerSettingXmlManager.h"
#include "settings/SystemSettingXmlManager.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Settles nothing: the tests here look only at the contact results.
class ChangeList : public ContactWatchOutlets {
public:
    void NotifyContactChanges(std::shared_ptr<ContactList> list) override {
        for (const auto& result : *list) {
            changes.push_back(std::to_string(result->GetContactNumber()) + (result->IsOn() ? "+" : "-") +
                              result->GetErrorCode());
        }
    }
    void SendRelayHistory() override {}
    void SetUprContactState(bool) override {}
    void SetOutputZeroRate() override {}
    void DetectBackwardFlow(std::int32_t) override {}

    std::vector<std::string> changes;
};

void LoadContacts(const std::vector<std::pair<int, int>>& contacts) {
    std::string text = R"(<logger loggerId="L1" plantId="P1" serial="S1"><contactList>)";
    for (const auto& contact : contacts) {
        text += "<inputContact no=\"" + std::to_string(contact.first) +
                "\"><groupName>G</groupName><contactType>1</contactType><contactName>C</contactName><effective>" +
                std::to_string(contact.second) + "</effective><priority>1</priority></inputContact>";
    }
    text += "</contactList></logger>";
    ASSERT_TRUE(SystemSettingXmlManager::GetInstance()->LoadFromXmlNode(XmlNode::ParseString(text)));
}

TEST(InputContactControllerTest, RelayNumbersAndTheirDuplicates) {
    const struct {
        const char* ovgr;
        const char* upr;
        const char* rpr;
        int ovgr_index, upr_index, rpr_index;
        std::vector<const char*> warnings;
    } cases[] = {
        {"2", "4", "3", 1, 3, 2, {}},
        {"5",
         "5",
         "5",
         4,
         -1,
         -1,
         {"OVGR ct in no and UPR ct in no are duplication.", "OVGR ct in no and RPR ct in no are duplication."}},
        {"1", "3", "3", 0, -1, 2, {"UPR ct in no and RPR ct in no are duplication."}},
        {"0", "0", "6", -1, -1, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ovgr) + c.upr + c.rpr);
        TestRoot root;
        LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
        settings->SetValue("OVGRInputContactNumber", c.ovgr);
        settings->SetValue("UPRInputContactNumber", c.upr);
        settings->SetValue("RPRInputContactNumber", c.rpr);
        LogCapture capture;
        InputContactController controller;
        EXPECT_EQ(controller.GetOvgrIndex(), c.ovgr_index);
        EXPECT_EQ(controller.GetUprIndex(), c.upr_index);
        EXPECT_EQ(controller.GetRprIndex(), c.rpr_index);
        const std::string log = capture.Finish();
        EXPECT_EQ(LogCapture::Count(log, "ct in no are duplication."), c.warnings.size()) << log;
        for (const char* warning : c.warnings) EXPECT_EQ(LogCapture::Count(log, warning), 1u) << warning;
    }
}

// Contact 16 and contacts with effective 1 are never reported, yet their
// edges reach the status table; relay contacts that are watched carry their
// error codes ("1" OVGR, "2" RPR, "3" UPR with the defaults 2, 3, 4).
TEST(InputContactControllerTest, WatchedContactsAndTheStatusRows) {
    TestRoot root;
    LoadContacts({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 1}, {16, 0}, {17, 0}});
    auto board = std::make_shared<orvf_board_sim::SimulatedBoard>();
    auto outlets = std::make_shared<ChangeList>();
    DiDoController owner(board, outlets);
    InputContactController controller;
    const std::int32_t all = 0x802F;  // contacts 1, 2, 3, 4, 6, 16
    controller.CheckCurrentInputContact(all, owner);
    EXPECT_EQ(outlets->changes, (std::vector<std::string>{"1+", "2+1", "3+2", "4+3"}));
    controller.CheckCurrentInputContact(all, owner);
    EXPECT_EQ(outlets->changes.size(), 4u);

    // Contact 6 on (not watched), contact 7 on (not configured), contact 1
    // both on and off in one record.
    controller.RecordContactEdges(0x00000061u | 0x00010000u);
    std::map<std::string, std::string> rows;
    for (const auto& row : ContactInputStatusDatabase::GetInstance()->GetStatusDataList()) {
        if (!row->date.empty()) rows[row->no] = row->di_available;
    }
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"1", "0"}, {"6", "1"}}));
}

}  // namespace
}  // namespace orvf
