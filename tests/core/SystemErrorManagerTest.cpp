#include "core/SystemErrorManager.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/FileUtil.h"
#include "foundation/XmlNode.h"
#include "support/LogCapture.h"
#include "support/TestRoot.h"

namespace orvf {
namespace {

// Failures met below the logger core reach the system-error reports through
// the handler the reports install, once per kind and run.
TEST(SystemErrorManagerTest, FoundationFailuresAreReportedOncePerRun) {
    TestRoot root;
    LogCapture capture;
    SystemErrorManager* manager = SystemErrorManager::GetInstance();
    ASSERT_EQ(manager->ReportedCount(), 0u);

    EXPECT_FALSE(FileUtil::RemoveFile(root.PathOf("/missing"), true));
    EXPECT_FALSE(XmlNode("a").Write(root.PathOf("/missing/folder/a.xml")));
    EXPECT_EQ(manager->ReportedCount(), 1u);
    manager->DetectDBError();
    manager->DetectDBError();
    EXPECT_EQ(manager->ReportedCount(), 2u);

    const std::string log = capture.Finish();
    EXPECT_EQ(LogCapture::Count(log, "[W] SystemErrMgr Detect file ope err."), 1u) << log;
    EXPECT_EQ(LogCapture::Count(log, "[W] SystemErrMgr Detect DB err."), 1u) << log;
}

}  // namespace
}  // namespace orvf
