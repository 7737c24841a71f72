#include "platform/dropped_files.h"

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes made bytes again; a % not followed by two hex digits stays.
std::string percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path of a file URI, or empty for a URI of anything else.
std::string file_uri_path(std::string_view uri)
{
    constexpr std::string_view scheme = "file://";
    if (uri.substr(0, scheme.size()) != scheme)
        return {};
    std::string_view rest = uri.substr(scheme.size());
    // The host: none (file:///x) or this machine's name for itself.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return {};
    return percent_decoded(rest.substr(slash));
}

}  // namespace

std::vector<std::string> dropped_files(std::string_view text)
{
    std::vector<std::string> files;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find("://") != std::string_view::npos) {
            std::string path = file_uri_path(line);
            if (!path.empty())
                files.push_back(std::move(path));
        } else {
            files.emplace_back(line);
        }
    }
    return files;
}
