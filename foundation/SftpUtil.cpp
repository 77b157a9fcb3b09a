#include "foundation/SftpUtil.h"

#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/ProcessRunner.h"
#include "settings/LoggerSettingXmlManager.h"

namespace orvf {

bool SftpUtil::Put(const std::string& first_path, const std::string& second_path) {
    return Run("put", first_path, second_path);
}

bool SftpUtil::Get(const std::string& first_path, const std::string& second_path) {
    return Run("get", first_path, second_path);
}

bool SftpUtil::GetAll(const std::string& first_path, const std::string& second_path) {
    return Run("getall", first_path, second_path);
}

bool SftpUtil::Run(const std::string& operation, const std::string& first_path, const std::string& second_path) {
    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    // The password travels only as the script's third argument; the runner
    // never logs arguments and neither does this class.
    const std::vector<std::string> argv{FileUtil::Rooted(settings->GetSFTPOperationScriptPath()),
                                        settings->GetSFTPServerURL(),
                                        settings->GetSFTPUserName(),
                                        settings->GetSFTPPass(),
                                        operation,
                                        first_path,
                                        second_path};
    const ProcessResult result = ProcessRunner::GetShared()->Run(argv);
    return result.started && result.exit_status == 0;
}

}  // namespace orvf
