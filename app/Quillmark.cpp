#include "app/Quillmark.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/codepage.h"
#include "core/cmdline.h"
#include "core/disc.h"
#include "core/inspect.h"
#include "core/page.h"

namespace qm {
namespace {

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quillmark: %s\n\n%s", message.c_str(), UsageText().c_str());
    return 2;
}

// The folder of the program file, which stands for the disc by default.
std::filesystem::path ProgramFolder(const char* argv0)
{
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self.parent_path();
    return std::filesystem::absolute(argv0 ? argv0 : ".").parent_path();
}

}  // namespace

int RunQuillmark(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.error.empty())
        return UsageError(parsed.error);
    const Options& opt = parsed.options;
    if (opt.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("quillmark %s\n", QM_VERSION);
        return 0;
    }
    std::optional<TextDecoder> decoder = MakeCodePageDecoder(opt.codepage);
    if (!decoder)
        return UsageError("unknown code page " + opt.codepage);
    std::filesystem::path discFolder = opt.disc ? std::filesystem::path(*opt.disc) : ProgramFolder(argv[0]);
    std::error_code ec;
    if (!std::filesystem::is_directory(discFolder, ec))
        return UsageError("the disc folder " + discFolder.string() + " does not exist");
    // Page names are bytes of the disc's code page wherever they come from;
    // the command line's arrive in the locale's encoding.
    const std::string pageName =
        opt.page ? EncodeToCodePage(opt.codepage, *opt.page) : std::string(names::kDefaultPage);

    if (opt.inspect) {
        Disc disc(discFolder, *decoder);
        InspectResult r = InspectPage(disc, pageName);
        if (!r.ok) {
            std::fprintf(stderr, "quillmark: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("%s\n", r.json.c_str());
        return 0;
    }
    std::fprintf(stderr, "quillmark: the player is not built yet; use --inspect\n");
    return 2;
}

}  // namespace qm
