// Writes the manual page quillmark(1) from the text --help gives.
#include <cstdio>

#include "core/cmdline.h"

int main()
{
    const std::string page = qm::ManPage();
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
