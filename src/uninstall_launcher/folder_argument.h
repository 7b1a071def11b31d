// The arguments the uninstall launcher passes on to the installer's uninstaller: the ones it
// was given, less any `_?=FOLDER`. The launcher always names the folder itself, last; one it
// was given would come before it, where the uninstaller's start-up code, which takes the
// first ` _?=` and the rest of the line as the folder, would read it instead (unquoted), or
// would pass it on to the uninstaller's options (quoted). Plain C++, so that the rule is
// tested on any system.
#pragma once

#include <cstddef>
#include <string>

namespace UninstallLauncher {

// ARGUMENTS as on a Windows command line (blanks part them, outside double quotes), less
// `_?=FOLDER` and `"_?=FOLDER"` wherever they are: unquoted, `_?=` takes the rest of the line,
// blanks and all, as the uninstaller reads it. The rest is kept as given, blanks included.
inline std::wstring withoutFolderArguments(const std::wstring &arguments)
{
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::wstring kept;
    std::size_t position = 0;
    while (position < arguments.size()) {
        const std::size_t separatorStart = position;
        while (position < arguments.size() && blank(arguments[position]))
            ++position;
        const std::size_t start = position;
        bool quoted = false;
        while (position < arguments.size() && (quoted || !blank(arguments[position]))) {
            if (arguments[position] == L'"')
                quoted = !quoted;
            ++position;
        }
        const std::wstring argument = arguments.substr(start, position - start);
        if (argument.compare(0, 3, L"_?=") == 0)
            break;
        if (argument.compare(0, 4, L"\"_?=") == 0)
            continue;
        kept += arguments.substr(separatorStart, position - separatorStart);
    }
    const std::size_t first = kept.find_first_not_of(L" \t");
    const std::size_t last = kept.find_last_not_of(L" \t");
    return first == std::wstring::npos ? std::wstring() : kept.substr(first, last - first + 1);
}

} // namespace UninstallLauncher
