#include "core/posix/sheets.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace qm {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A data file a sheet names: its own name alone, in the sheet's folder.
std::optional<fs::path> BesideSheet(const fs::path& sheet, std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    name = fs::path(name).filename().string();
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
        return std::nullopt;
    return sheet.parent_path() / name;
}

// "mm:ss:ff" as sectors (75 a second); nullopt when it is none.
std::optional<std::uint64_t> MsfSectors(const std::string& s)
{
    unsigned m = 0, sec = 0, f = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%3u:%2u:%2u%c", &m, &sec, &f, &tail) != 3 || sec >= 60 || f >= 75)
        return std::nullopt;
    return (std::uint64_t(m) * 60 + sec) * 75 + f;
}

}  // namespace

std::optional<DataTrack> ReadCueSheet(const fs::path& cue, std::string_view text, std::string& error)
{
    std::istringstream in{std::string(text)};
    std::string line;
    std::optional<fs::path> file;
    std::optional<std::uint32_t> frame;
    DataTrack track;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        keyword = Lower(keyword);
        if (keyword == "file" && !file) {
            std::string rest;
            std::getline(words >> std::ws, rest);
            std::string name;
            if (!rest.empty() && rest[0] == '"') {
                const auto close = rest.find('"', 1);
                name = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            } else {
                name = rest.substr(0, rest.find(' '));
            }
            file = BesideSheet(cue, name);
            if (!file) {
                error = "the CUE sheet " + cue.string() + " names no data file";
                return std::nullopt;
            }
        } else if (keyword == "track" && file && !frame) {
            std::string number, mode;
            words >> number >> mode;
            mode = Lower(mode);
            if (mode == "mode1/2048")
                track.framings = {kCookedFraming};
            else if (mode == "mode1/2352")
                track.framings = {kRawMode1Framing};
            else if (mode == "mode2/2352")
                track.framings = {kRawMode2Framing};
            else if (mode == "mode2/2336")
                track.framings = {kMode2Framing, {2336, 0}};
            else {
                std::transform(mode.begin(), mode.end(), mode.begin(),
                               [](unsigned char c) { return char(std::toupper(c)); });
                error = "the CUE sheet " + cue.string() + " starts with a track in mode " + mode + "; only MODE1/2048, MODE1/2352, MODE2/2336 and MODE2/2352 data tracks are read";
                return std::nullopt;
            }
            frame = track.framings.front().frame;
        } else if (keyword == "track" && frame) {
            break;  // the first track is the data
        } else if (keyword == "index" && frame) {
            // Index 1 is where the volume starts; a pre-gap before it is in the file.
            std::string number, at;
            words >> number >> at;
            if (number == "01" || number == "1")
                track.skipSectors = MsfSectors(at).value_or(0);
        }
    }
    if (!frame) {
        error = "the CUE sheet " + cue.string() + " names no data file and track";
        return std::nullopt;
    }
    track.files = {*file};
    track.pieces = {TrackPiece{0, 0, kToFileEnd, 0}};
    return track;
}

namespace {

// A cdrdao table of contents as its tokens.
struct Token {
    enum Kind { Word, String, Number, Msf, Offset, Open, Close, End } kind = End;
    std::string text;
    std::uint64_t value = 0;  // Number, Offset; Msf: sectors
    int line = 1;
};

// Numbers beyond any disc's bytes are refused rather than wrapped.
constexpr std::uint64_t kMaxNumber = std::uint64_t(1) << 48;
constexpr std::size_t kMaxString = 4096;
constexpr int kMaxDepth = 16;

class TocLexer {
public:
    explicit TocLexer(std::string_view text) : m_text(text) {}

    // The next token; false with a reason when the text cannot be a table of contents.
    bool Next(Token& t, std::string& error)
    {
        // Commas and colons separate the values inside CD-Text blocks.
        for (SkipBlanks(); m_pos < m_text.size() && (m_text[m_pos] == ',' || m_text[m_pos] == ':'); SkipBlanks())
            ++m_pos;
        t = Token{};
        t.line = m_line;
        if (m_pos >= m_text.size())
            return true;
        const char c = m_text[m_pos];
        if (c == '{' || c == '}') {
            ++m_pos;
            t.kind = c == '{' ? Token::Open : Token::Close;
            return true;
        }
        if (c == '"')
            return Quoted(t, error);
        if (c == '#') {
            ++m_pos;
            if (!Digits(t.value)) {
                error = "a # without the offset after it";
                return false;
            }
            t.kind = Token::Offset;
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) ||
                                             (m_text[m_pos] == ':' && m_pos + 1 < m_text.size() &&
                                              std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))))
                ++m_pos;
            t.text = std::string(m_text.substr(start, m_pos - start));
            if (t.text.find(':') != std::string::npos) {
                const auto sectors = MsfSectors(t.text);
                if (!sectors) {
                    error = t.text + " is no length in minutes, seconds and frames";
                    return false;
                }
                t.kind = Token::Msf;
                t.value = *sectors;
                return true;
            }
            if (t.text.size() > 15 || std::stoull(t.text) > kMaxNumber) {
                error = "the number " + t.text.substr(0, 20) + " is larger than any disc";
                return false;
            }
            t.kind = Token::Number;
            t.value = std::stoull(t.text);
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() &&
                   (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                ++m_pos;
            t.kind = Token::Word;
            t.text = std::string(m_text.substr(start, std::min<std::size_t>(m_pos - start, 64)));
            return true;
        }
        error = "a character no table of contents holds";
        return false;
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }
    bool Digits(std::uint64_t& value)
    {
        const std::size_t start = m_pos;
        value = 0;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            value = value * 10 + unsigned(m_text[m_pos] - '0');
            if (value > kMaxNumber)
                return false;
            ++m_pos;
        }
        return m_pos > start;
    }
    // A string in double quotes: \" and \\ stand for themselves, \ooo for
    // the byte of that octal value.
    bool Quoted(Token& t, std::string& error)
    {
        ++m_pos;
        t.kind = Token::String;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if (c == '\n') {
                error = "a string without its closing quote";
                return false;
            }
            if (c == '\\' && m_pos < m_text.size()) {
                if (m_text[m_pos] >= '0' && m_text[m_pos] <= '7') {
                    unsigned v = 0;
                    for (int i = 0; i < 3 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i)
                        v = v * 8 + unsigned(m_text[m_pos++] - '0');
                    c = char(v & 0xFF);
                } else {
                    c = m_text[m_pos++];
                }
            }
            if (t.text.size() >= kMaxString) {
                error = "a string longer than any a table of contents holds";
                return false;
            }
            t.text += c;
        }
        if (m_pos >= m_text.size()) {
            error = "a string without its closing quote";
            return false;
        }
        ++m_pos;
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
};

struct TocMode {
    const char* name;
    std::vector<SectorFraming> framings;  // empty: no data track the player reads
};

const std::vector<TocMode>& TocModes()
{
    static const std::vector<TocMode> modes = {
        {"MODE1", {kCookedFraming}},
        {"MODE1_RAW", {kRawMode1Framing}},
        {"MODE2", {kMode2Framing, {2336, 0}}},
        {"MODE2_FORM1", {kCookedFraming}},
        {"MODE2_FORM_MIX", {kMode2Framing}},
        {"MODE2_RAW", {kRawMode2Framing}},
        {"AUDIO", {}},
        {"MODE0", {}},
        {"MODE2_FORM2", {}},
    };
    return modes;
}

class TocParser {
public:
    TocParser(const fs::path& toc, std::string_view text) : m_toc(toc), m_lexer(text) {}

    std::optional<DataTrack> Run(std::string& error)
    {
        if (!Advance() || !Header() || !Track()) {
            error = "the table of contents " + m_toc.string() + (m_line > 0 ? ", line " + std::to_string(m_line) : "") +
                    ": " + m_error;
            return std::nullopt;
        }
        return std::move(m_track);
    }

private:
    // `atLine`: the reason lies at the current token's line, not in the whole.
    bool Fail(std::string why, bool atLine = true)
    {
        m_error = std::move(why);
        m_line = atLine ? m_token.line : 0;
        return false;
    }
    bool Advance()
    {
        if (!m_lexer.Next(m_token, m_error)) {
            m_line = m_token.line;
            return false;
        }
        return true;
    }
    bool IsWord(const char* w) const { return m_token.kind == Token::Word && m_token.text == w; }
    // A { ... } block (CD-Text), however nested.
    bool SkipBlock()
    {
        int depth = 0;
        do {
            if (m_token.kind == Token::Open && ++depth > kMaxDepth)
                return Fail("its CD-Text blocks are nested deeper than any table of contents'");
            if (m_token.kind == Token::Close)
                --depth;
            if (m_token.kind == Token::End)
                return Fail("a CD-Text block without its closing }");
            if (!Advance())
                return false;
        } while (depth > 0);
        return true;
    }
    // Everything before the first TRACK: the disc's type, catalog number
    // and CD-Text, none of which the player needs.
    bool Header()
    {
        while (m_token.kind != Token::End && !IsWord("TRACK")) {
            if (m_token.kind == Token::Open) {
                if (!SkipBlock())
                    return false;
            } else if (m_token.kind == Token::Close) {
                return Fail("a } without its {");
            } else if (!Advance()) {
                return false;
            }
        }
        if (m_token.kind == Token::End)
            return Fail("it names no track", false);
        return true;
    }
    // A length or position: MSF in sectors, or a count of bytes.
    std::optional<std::uint64_t> Bytes()
    {
        if (m_token.kind == Token::Msf)
            return m_token.value * m_frame;
        if (m_token.kind == Token::Number)
            return m_token.value;
        return std::nullopt;
    }
    std::uint64_t Sectors(std::uint64_t bytes) const { return bytes / m_frame + (bytes % m_frame ? 1 : 0); }
    int FileIndex(const std::string& name)
    {
        const std::optional<fs::path> path = BesideSheet(m_toc, name);
        if (!path)
            return -1;
        auto it = std::find(m_track.files.begin(), m_track.files.end(), *path);
        if (it != m_track.files.end())
            return int(it - m_track.files.begin());
        m_track.files.push_back(*path);
        return int(m_track.files.size() - 1);
    }
    bool Track()
    {
        if (!Advance())
            return false;
        const std::string mode = m_token.kind == Token::Word ? m_token.text : "";
        const auto known = std::find_if(TocModes().begin(), TocModes().end(),
                                        [&](const TocMode& m) { return mode == m.name; });
        if (known == TocModes().end())
            return Fail((mode.empty() ? std::string("its first TRACK has no mode")
                                      : "its first TRACK has the mode " + mode + ", which cdrdao does not know"));
        if (known->framings.empty())
            return Fail("it starts with a track in mode " + mode +
                        "; only data tracks (MODE1, MODE1_RAW, MODE2, MODE2_FORM1, MODE2_FORM_MIX, MODE2_RAW) "
                        "are read");
        m_track.framings = known->framings;
        if (!Advance())
            return false;
        if (IsWord("RW") || IsWord("RW_RAW")) {
            for (SectorFraming& f : m_track.framings)
                f.frame += kSubchannelBytes;
            if (!Advance())
                return false;
        }
        m_frame = m_track.framings.front().frame;
        m_track.pieces.clear();
        bool started = false;
        while (m_token.kind != Token::End && !IsWord("TRACK")) {
            if (m_track.pieces.size() > 1024)
                return Fail("its first track is made of more pieces than any disc's");
            if (IsWord("NO")) {
                if (!Advance() || !Advance())
                    return false;
            } else if (IsWord("COPY") || IsWord("PRE_EMPHASIS") || IsWord("TWO_CHANNEL_AUDIO") ||
                       IsWord("FOUR_CHANNEL_AUDIO")) {
                if (!Advance())
                    return false;
            } else if (IsWord("ISRC")) {
                if (!Advance() || !Advance())
                    return false;
            } else if (IsWord("CD_TEXT")) {
                if (!Advance() || !SkipBlock())
                    return false;
            } else if (IsWord("ZERO") || IsWord("SILENCE")) {
                if (!Advance())
                    return false;
                // ZERO may name a mode and a sub-channel mode before its length.
                for (int i = 0; i < 2 && m_token.kind == Token::Word; ++i)
                    if (!Advance())
                        return false;
                const auto bytes = Bytes();
                if (!bytes)
                    return Fail("ZERO without its length");
                m_track.pieces.push_back(TrackPiece{-1, 0, 0, Sectors(*bytes)});
                if (!Advance())
                    return false;
            } else if (IsWord("PREGAP")) {
                if (!Advance())
                    return false;
                if (m_token.kind != Token::Msf)
                    return Fail("PREGAP without its length in minutes, seconds and frames");
                m_track.pieces.push_back(TrackPiece{-1, 0, 0, m_token.value});
                m_track.skipPieces = m_track.pieces.size();
                m_track.skipSectors = 0;
                started = true;
                if (!Advance())
                    return false;
            } else if (IsWord("START")) {
                if (started)
                    return Fail("a second START or PREGAP in one track");
                started = true;
                if (!Advance())
                    return false;
                if (m_token.kind == Token::Msf) {
                    // From the track's start, whatever its pieces are.
                    m_track.skipPieces = 0;
                    m_track.skipSectors = m_token.value;
                    if (!Advance())
                        return false;
                } else {
                    m_track.skipPieces = m_track.pieces.size();
                    m_track.skipSectors = 0;
                }
            } else if (IsWord("INDEX")) {
                if (!Advance() || !Advance())
                    return false;
            } else if (IsWord("DATAFILE") || IsWord("FILE") || IsWord("AUDIOFILE")) {
                const bool data = IsWord("DATAFILE");
                if (!Advance())
                    return false;
                if (m_token.kind != Token::String)
                    return Fail("a file statement without the file's name in quotes");
                const int file = FileIndex(m_token.text);
                if (file < 0)
                    return Fail("it names no data file");
                if (m_track.files.size() > 16)
                    return Fail("its first track names more files than any disc's");
                if (!Advance())
                    return false;
                TrackPiece piece{file, 0, kToFileEnd, 0};
                if (m_token.kind == Token::Offset) {
                    piece.offset = m_token.value;
                    if (!Advance())
                        return false;
                }
                if (!data) {  // FILE gives where in the file it starts, then its length
                    const auto start = Bytes();
                    if (!start)
                        return Fail("FILE without where in the file its data starts");
                    piece.offset += *start;
                    if (!Advance())
                        return false;
                }
                if (const auto length = Bytes()) {
                    if (*length > 0)
                        piece.bytes = *length;
                    if (!Advance())
                        return false;
                }
                m_track.pieces.push_back(piece);
            } else if (IsWord("FIFO")) {
                return Fail("its first track is read from a FIFO, which no image holds");
            } else {
                return Fail((m_token.kind == Token::Word ? m_token.text : std::string("this")) +
                            " is no statement of a track");
            }
        }
        if (m_track.files.empty())
            return Fail("it names no data file", false);
        return true;
    }

    fs::path m_toc;
    TocLexer m_lexer;
    Token m_token;
    DataTrack m_track;
    std::uint32_t m_frame = 2048;
    std::string m_error;
    int m_line = 0;
};

}  // namespace

std::optional<DataTrack> ReadTocSheet(const fs::path& toc, std::string_view text, std::string& error)
{
    return TocParser(toc, text).Run(error);
}

}  // namespace qm
