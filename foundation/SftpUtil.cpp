/*
 * Runs one external script for each transfer and turns its outcome into a bool. Put, Get and
 * GetAll differ only in the operation word they hand to Run, which adds the connection settings
 * and passes both paths on unchanged.
 */
#include "foundation/SftpUtil.h"

#include <vector>

#include "foundation/FileUtil.h"
#include "foundation/FoundationSettings.h"
#include "foundation/ProcessRunner.h"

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
    // Read on each call and kept nowhere here. The script takes its arguments by position, so the
    // order of the list below must stay.
    const FoundationSettings::Values settings = FoundationSettings::Get();
    // The password travels only as the script's third argument; the runner
    // never logs arguments and neither does this class.
    const std::vector<std::string> argv{FileUtil::Rooted(settings.sftp_operation_script_path),
                                        settings.sftp_server_url,
                                        settings.sftp_user_name,
                                        settings.sftp_pass,
                                        operation,
                                        first_path,
                                        second_path};
    const ProcessResult result = ProcessRunner::GetShared()->Run(argv);
    // A script that could not be started counts as a failure, whatever exit_status holds.
    return result.started && result.exit_status == 0;
}

}  // namespace orvf
