// No function of the product is longer than 80 lines, from the first line of its signature to
// its closing brace. A brace-counting scanner reads the sources: comments, string and
// character literals (raw ones too) and preprocessor lines are blanked first; a brace at
// namespace or class level opens a function when what stands before it since the last
// declaration holds a balanced parameter list. Lambdas and local classes count as part of the
// function they are written in.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace corvina::test {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLines = 80;

// The folders of the product.
const char* const kProductFolders[] = {"binding", "engine",  "hosting", "profiles",
                                       "app",     "preview", "cli",     "tools"};

// Functions allowed to be longer, by file and name.
struct Exemption {
    const char* File;
    const char* Function;
    const char* Why;
};
const Exemption kExemptions[] = {
    {"engine/options/JobOptions.cpp", "JobOptions::Set", "the option table, one row per option"},
};

// The text with comments, the insides of literals and preprocessor lines blanked, newlines
// kept, so that every brace left is code.
std::string CodeOnly(const std::string& text) {
    std::string out = text;
    const size_t n = text.size();
    auto blank = [&out](size_t from, size_t to) {
        for (size_t k = from; k < to && k < out.size(); k++)
            if (out[k] != '\n')
                out[k] = ' ';
    };
    bool lineStart = true;
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (lineStart && c == '#') { // a directive, with its continuation lines
            size_t end = i;
            while (end < n && !(text[end] == '\n' && text[end - 1] != '\\'))
                end++;
            blank(i, end);
            i = end;
            continue;
        }
        if (c == '\n')
            lineStart = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            const size_t end = text.find('\n', i);
            blank(i, end == std::string::npos ? n : end);
            i = end == std::string::npos ? n : end;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            blank(i, stop);
            i = stop;
        } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
                                text[i - 1] == '_'))) {
            const size_t open = text.find('(', i + 2);
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const size_t end = text.find(close, open);
            const size_t stop = end == std::string::npos ? n : end + close.size();
            blank(i + 2, stop - 1);
            i = stop;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(
                                                            text[i - 1]))))) { // not 1'000
            size_t k = i + 1;
            while (k < n && text[k] != c && text[k] != '\n')
                k += text[k] == '\\' ? 2 : 1;
            blank(i + 1, k);
            i = k + 1;
        } else {
            i++;
        }
    }
    return out;
}

struct LongFunction {
    int Line = 0;     // of the signature's first line
    std::string Name; // as written before its parameter list
    int Lines = 0;
    bool operator==(const LongFunction&) const = default;
};

size_t MatchingBrace(const std::string& code, size_t open) {
    int depth = 0;
    for (size_t k = open; k < code.size(); k++) {
        if (code[k] == '{')
            depth++;
        else if (code[k] == '}' && --depth == 0)
            return k;
    }
    return code.size();
}

int LineOf(const std::string& code, size_t pos) {
    return 1 + static_cast<int>(std::count(code.begin(), code.begin() + pos, '\n'));
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The name before the head's parameter list: the first '(' outside template arguments.
std::string NameOf(const std::string& head) {
    int angle = 0;
    for (size_t k = 0; k < head.size(); k++) {
        const char c = head[k];
        if (c == '<' && !(k > 0 && head[k - 1] == '<'))
            angle++;
        else if (c == '>' && angle > 0 && !(k > 0 && head[k - 1] == '-'))
            angle--;
        else if (c == '(' && angle == 0) {
            size_t end = k;
            while (end > 0 && std::isspace(static_cast<unsigned char>(head[end - 1])))
                end--;
            size_t start = end;
            while (start > 0 && (IsWordChar(head[start - 1]) || head[start - 1] == ':' ||
                                 head[start - 1] == '~'))
                start--;
            return head.substr(start, end - start);
        }
    }
    return {};
}

// Where the head's declaration starts: past blanks and access labels.
size_t HeadStart(const std::string& code, size_t from, size_t to) {
    static const std::regex kLabel(R"(^\s*(public|private|protected)\s*:)");
    std::smatch m;
    const std::string head = code.substr(from, to - from);
    size_t k = std::regex_search(head, m, kLabel) ? from + m.length(0) : from;
    while (k < to && std::isspace(static_cast<unsigned char>(code[k])))
        k++;
    return k;
}

enum class Scope { Namespace, Class, Function, Other };

// Every function of `code` (blanked by CodeOnly) longer than `limit` lines.
std::vector<LongFunction> LongFunctions(const std::string& code, int limit) {
    static const std::regex kNamespace(R"((^|\W)(namespace|extern\s*")(\W|$))");
    // A class's head starts with its keyword (after a template's parameters).
    static const std::regex kClassHead(R"(^(template\s*<[^{]*>\s*)?(class|struct|union|enum)\b)");
    // A constructor's member list, up to a member initialised with braces.
    static const std::regex kInitList(
        R"(\)\s*((const|noexcept|override|final|&&?)\s*)*:(?!:)[\s\S]*[\w>]\s*$)");
    std::vector<LongFunction> found;
    std::vector<std::pair<Scope, size_t>> scopes; // kind, start of its head
    size_t headFrom = 0;
    auto inFunction = [&scopes] {
        return std::any_of(scopes.begin(), scopes.end(),
                           [](const auto& s) { return s.first == Scope::Function; });
    };
    for (size_t i = 0; i < code.size(); i++) {
        const char c = code[i];
        if (c == ';' && !inFunction()) {
            headFrom = i + 1;
        } else if (c == '{') {
            if (inFunction() || (!scopes.empty() && scopes.back().first == Scope::Other)) {
                scopes.push_back({Scope::Other, i}); // a block, or braces within a value
                continue;
            }
            const std::string head = code.substr(headFrom, i - headFrom);
            const auto opened = std::count(head.begin(), head.end(), '(');
            const auto closed = std::count(head.begin(), head.end(), ')');
            if (opened > closed) { // a lambda or braced value inside an argument list
                i = MatchingBrace(code, i);
                continue;
            }
            if (opened > 0 && std::regex_search(head, kInitList)) { // member{value} in a
                i = MatchingBrace(code, i);                         // constructor's list
                continue;
            }
            const size_t start = HeadStart(code, headFrom, i);
            const std::string declaration = code.substr(start, i - start);
            Scope kind = Scope::Other;
            if (std::regex_search(declaration, kNamespace))
                kind = Scope::Namespace;
            else if (std::regex_search(declaration, kClassHead))
                kind = Scope::Class;
            else if (opened > 0)
                kind = Scope::Function;
            scopes.push_back({kind, start});
            headFrom = i + 1;
        } else if (c == '}') {
            if (scopes.empty())
                continue;
            const auto [kind, start] = scopes.back();
            scopes.pop_back();
            if (inFunction())
                continue;
            headFrom = i + 1;
            if (kind != Scope::Function)
                continue;
            const int lines = LineOf(code, i) - LineOf(code, start) + 1;
            if (lines > limit) {
                const size_t paren = code.find('{', start);
                found.push_back(
                    {LineOf(code, start), NameOf(code.substr(start, paren - start)), lines});
            }
        }
    }
    return found;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "file:line: Name is N lines" for each function of the product over the limit that no
// exemption names.
std::vector<std::string> ProductViolations(const fs::path& root) {
    std::vector<fs::path> files;
    for (const char* folder : kProductFolders) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> found;
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, root).generic_string();
        for (const LongFunction& f : LongFunctions(CodeOnly(ReadFile(file)), kMostLines)) {
            const bool exempt =
                std::any_of(std::begin(kExemptions), std::end(kExemptions), [&](const auto& e) {
                    return relative == e.File && f.Name == e.Function;
                });
            if (!exempt)
                found.push_back(relative + ":" + std::to_string(f.Line) + ": " + f.Name + " is " +
                                std::to_string(f.Lines) + " lines");
        }
    }
    return found;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// A function of `bodyLines` lines between its braces, each holding `filler`.
std::string Function(const std::string& signature, int bodyLines, const std::string& filler) {
    std::string text = signature + " {\n";
    for (int k = 0; k < bodyLines; k++)
        text += "    " + filler + "\n";
    return text + "}\n";
}

TEST(FunctionLength, NoFunctionOfTheProductIsOverTheLimit) {
    const std::vector<std::string> found = ProductViolations(CORVINA_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Lines(found);
}

TEST(FunctionLength, CountsFromSignatureToClosingBrace) {
    // 80 lines in all passes, 81 does not; a two-line signature counts.
    const std::string code = Function("int Fits()", 78, "x++;") + "\n" +
                             Function("int\nTooLong(int a,\n        int b)", 77, "x++;");
    EXPECT_EQ(LongFunctions(CodeOnly(code), kMostLines),
              (std::vector<LongFunction>{{82, "TooLong", 81}}));
}

TEST(FunctionLength, BracesInTextCommentsAndDirectivesDoNotCount) {
    // Every filler line opens a brace that is no code; were any counted, the function would
    // never close and the one after it would not be seen.
    const std::string fillers[] = {
        R"(s = "{ \" {";)",
        "c = '{';",
        "// {",
        "/* { */ x++;",
        R"--(r = R"x({ ")x";)--",
        "#define OPEN {",
        "n = 1'000; c = '}'; s = \"}\";",
    };
    for (const std::string& filler : fillers) {
        const std::string code =
            Function("void A()", 10, filler) + Function("void B()", 90, "x++;");
        EXPECT_EQ(LongFunctions(CodeOnly(code), kMostLines),
                  (std::vector<LongFunction>{{13, "B", 92}}))
            << filler;
    }
}

TEST(FunctionLength, FindsMembersThroughNamespacesClassesAndInitialiserLists) {
    const std::string code =
        "namespace a::b {\nextern \"C\" {\nstruct S {\npublic:\n" +
        Function("    template <class T> std::function<void(int)> Make()", 81, "x++;") + "};\n}\n" +
        Function("Job::Job(int a)\n    : a_(a), b_{a}, t_([this] { Run(); })", 81, "x++;") +
        Function("Job::~Job()", 78, "auto f = [] { return 1; };") +
        "const int kTable[][2] = {{F(1), 2}, {3, 4}};\n" +
        Function("auto Job::Name() -> std::string", 81, "x++;") + "}\n";
    EXPECT_EQ(
        LongFunctions(CodeOnly(code), kMostLines),
        (std::vector<LongFunction>{{5, "Make", 83}, {90, "Job::Job", 84}, {255, "Job::Name", 83}}));
}

TEST(FunctionLength, ViolationsNameFileLineAndFunction) {
    TempDir tree;
    fs::create_directories(tree / "engine" / "run");
    fs::create_directories(tree / "tests");
    std::ofstream(tree / "engine" / "run" / "Loop.cpp")
        << "// the loop\n" + Function("void Run::Loop()", 85, "Step();");
    std::ofstream(tree / "tests" / "Long.cpp") << Function("void NotProduct()", 99, "x++;");
    EXPECT_EQ(ProductViolations(tree.path()),
              std::vector<std::string>{"engine/run/Loop.cpp:2: Run::Loop is 87 lines"});
}

} // namespace
} // namespace corvina::test
