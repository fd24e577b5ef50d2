// The scripts of the roads comparison: texts made from a run of bytes, full of what is hard to split into
// statements, with the features that are switched on; shared by the roads fuzz target and the comparison program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QvlRoads {

// The input's bytes, taken one choice at a time; 0 once they are used up.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    size_t pick(size_t count) { return fAt < fSize ? fData[fAt++] % count : 0; }
    bool more() const { return fAt < fSize; }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fAt = 0;
};

// What a script may hold besides its base of here-documents, strings and comments, one bit each.
enum Feature : uint16_t {
    MULTI_LINE_STRINGS = 1,  // strings with line ends, empty lines, blank runs and comment and directive lines
    CR_LF = 2,               // every line end a CR LF
    BYTE_ORDER_MARK = 4,     // a UTF-8 byte-order mark first
    HERE_DOCUMENTS_AFTER_HEADERS = 8,  // a here-document as a for loop's body, or as a statement after a block
    COMMENTS_IN_NAMES = 16,  // a here-document's name with a comment in it
    BAD_HERE_DOCUMENTS = 32,  // the statement that does not parse: a here-document after an if, while or for
                              // header or a '}'
    LONG_STATEMENTS = 64,    // a here-document of many lines
    COMMENT_LINES = 128,     // lines of line comments between two lines of one expression
    COMMENTS_IN_STATEMENTS = 256,  // comments and line ends in every gap of if/else, do/while, for and function
                                   // statements, between a '}' and its else or while among them
    FAILING_PARTS = 512,     // the statement that does not parse: an if/else, do/while, for, function or nested
                             // block with the fault in one of its parts, spread over lines
    WRONG_CLOSERS = 1024,    // the statement that does not parse: a bracket closed by one of another kind, or a
                             // closing bracket that closes nothing
};
constexpr uint16_t ALL_FEATURES = 2047;
// The features of a fuzz input: its first two bytes.
inline uint16_t pickFeatures(Choices& choices) {
    const size_t low = choices.pick(256);
    return static_cast<uint16_t>((low | choices.pick(256) << 8) & ALL_FEATURES);
}

struct FeatureName {
    Feature feature;
    const char* name;
};
inline constexpr FeatureName kFeatureNames[] = {
    {MULTI_LINE_STRINGS, "multi-line strings"},
    {CR_LF, "CR LF"},
    {BYTE_ORDER_MARK, "byte-order mark"},
    {HERE_DOCUMENTS_AFTER_HEADERS, "here-documents after headers and blocks"},
    {COMMENTS_IN_NAMES, "comments in here-document names"},
    {BAD_HERE_DOCUMENTS, "bad statements with here-documents after if/while/for/}"},
    {LONG_STATEMENTS, "long statements"},
    {COMMENT_LINES, "comment lines within an expression"},
    {COMMENTS_IN_STATEMENTS, "comments in every gap of statements, before else and while"},
    {FAILING_PARTS, "bad statements failing in a part of if/else, do/while, for, function, nested blocks"},
    {WRONG_CLOSERS, "bad statements with brackets closed by the wrong kind"},
};

// What the last line of a failed statement's here-documents writes, should it run.
inline constexpr const char* kFailedStatementRan = "FAILED STATEMENT RAN";

template <size_t N>
const char* pickFrom(Choices& choices, const char* const (&pool)[N]) {
    return pool[choices.pick(N)];
}

inline const char* const kNames[] = {"END", "EOT", "X", "a_1", "$d"};
// Here-document lines; '@' stands for the document's name. None of them ends the document: the name is
// followed by a name character or stands after a blank, or the line does not begin with it.
inline const char* const kBodyLines[] = {
    "a ( b", ")", "{ [", "}", "'", "\"", "it's", "// no comment", "/* no comment", "*/", "#x y", "#yieldon",
    "//@yieldon", "//@run x", "x; y", "    indented", "\tafter a tab", "", "a    b", "@x", "@_1", " @", "\t@",
    "<<@", "WRITE(\"not run\")", "quit()", "\\", "\\n", "$", "a /* b */ c", "%", "f(1,", "@@", "';' + \"(\"",
};
// Pieces of a string's text between its quotes; '~' stands for the quote itself, which is escaped there.
inline const char* const kStringPieces[] = {
    "a", "(", ")", "{", "}", "[", "]", "//", "/*", "*/", "#", "<<END", ";", "  ", "\t", "\\~", "\\\\", "\\n",
    "'", "\"", "\\\n", "@yieldon", "x <<<X",
};
// Pieces of a string's text over lines: line ends, empty lines, blank runs, and lines that would be comments,
// directives or the start of a statement in code.
inline const char* const kLinePieces[] = {
    "\n", "\n\n\n", "  \n   ", "\n/* c */\n", "\n//@yieldon\n", "\n// c\n", "\n#x y\n", "\n  indented  ",
    "\n(", "\n)", "\nWRITE(\"not run\")\n", "\n<<END\n", "    ",
};
// Comments in code that end a line; the directives that switch yield mode stand on lines of their own (after
// code, the splitter joins the next line to that code, as it always has).
inline const char* const kLineComments[] = {"// a ( b", "// it's", "//", "//@run x", "// <<END", "// { ["};
inline const char* const kDirectives[] = {"//@yieldon", "//@yieldoff", "// @ YIELD ON"};
inline const char* const kBlockComments[] = {"/* ( */",      "/* ' \" */",   "/* a\n ( b\n */",
                                             "/**/",         "/* <<END\n*/", "/* // */"};
// The header of a statement that does not parse before its here-document: after an if, while or for header
// the parser reads "<<" as a comparison, and so after a map's '}'.
inline const char* const kBadHeaders[] = {"if (1 < 2) ", "while (0) ", "for (k = 0; k < 1; k = k +* 1) ",
                                          "bad = {a: 1} ", "if (2 > 1) "};

// Makes the script from the choices: statements that all parse and write with `writer` (a built-in such as
// stdOut), the last one writing "end"; and the same with a statement that does not parse put between two of
// them, its here-documents ending in a statement that writes, which must not run.
class ScriptMaker {
public:
    // `longBytes`: how long a long statement's here-document is.
    ScriptMaker(Choices& choices, uint16_t features, std::string writer, size_t longBytes)
        : fChoices(choices), fFeatures(features), fWriter(std::move(writer)), fLongBytes(longBytes) {}

    struct Scripts {
        std::string valid;
        std::string withFailing;
    };
    Scripts scripts() {
        std::vector<std::string> statements;
        for (int k = 0; k < 12 && fChoices.more(); ++k) statements.push_back(statement(k));
        if (has(LONG_STATEMENTS)) statements.insert(statements.begin() + fChoices.pick(statements.size() + 1),
                                                    longStatement());
        // The last statement has a value, so that a script file that ran can be told from one that did not.
        statements.push_back(fWriter + "(\"end\\n\")\n");
        const size_t failingAt = fChoices.pick(statements.size());
        // Its here-documents hold a statement that writes, as their last line, which must not run either.
        fFailing = true;
        std::string failing;
        if (has(WRONG_CLOSERS) && (!has(FAILING_PARTS) || fChoices.pick(2) == 0)) {
            failing = wrongCloser();
        } else if (has(FAILING_PARTS)) {
            failing = failingPart();
        } else if (has(BAD_HERE_DOCUMENTS)) {
            failing = pickFrom(fChoices, kBadHeaders) + hereDocument() + lineEnd();
        } else {
            failing = "bad = 1 +* " + expression(0) + lineEnd();
        }
        fFailing = false;
        Scripts made;
        for (size_t k = 0; k < statements.size(); ++k) {
            if (k == failingAt) made.withFailing += failing;
            made.valid += statements[k];
            made.withFailing += statements[k];
        }
        made.valid = finished(made.valid);
        made.withFailing = finished(made.withFailing);
        return made;
    }

private:
    bool has(Feature feature) const { return (fFeatures & feature) != 0; }
    // The line ends and the start of the whole text.
    std::string finished(const std::string& text) const {
        std::string result = has(BYTE_ORDER_MARK) ? "\xEF\xBB\xBF" : "";
        for (const char c : text) {
            if (c == '\n' && has(CR_LF)) result += '\r';
            result += c;
        }
        return result;
    }
    // A pool's text with WRITE standing for the writer.
    std::string written(const char* text) const {
        std::string result(text);
        for (size_t at = result.find("WRITE"); at != std::string::npos; at = result.find("WRITE", at)) {
            result.replace(at, 5, fWriter);
            at += fWriter.size();
        }
        return result;
    }
    std::string statement(int k) {
        const std::string name = std::to_string(k);
        const std::string write = fWriter + "(";
        if (has(COMMENTS_IN_STATEMENTS) && fChoices.pick(2) == 0) return commentedStatement(name);
        if (has(HERE_DOCUMENTS_AFTER_HEADERS) && fChoices.pick(3) == 0) {
            // Read by the parser where an operand is expected: a for loop's body, a statement after a block.
            if (fChoices.pick(2)) {
                return "for (k" + name + " = 0; k" + name + " < 1; k" + name + " = k" + name + " + 1) " +
                       hereDocument() + "\n" + write + "\"for|\")\n";
            }
            return "if (1 < 2) { " + write + "\"in|\") } " + hereDocument() + "\n" + write + "\"after|\")\n";
        }
        switch (fChoices.pick(7)) {
        case 0:
            return "v" + name + " = " + expression(0) + "\n" + write + "v" + name + " + \"|\")\n";
        case 1:
            return write + expression(0) + " + \"|\")" + lineEnd();
        case 2:
            switch (fChoices.pick(3)) {
            case 0:
                return std::string(pickFrom(fChoices, kDirectives)) + "\n";
            case 1:
                return std::string(pickFrom(fChoices, kLineComments)) + "\n";
            default:
                return std::string(pickFrom(fChoices, kBlockComments)) + "\n";
            }
        case 3:
            return "function f" + name + "(a) {\n  return " + expression(0) + " + a\n}\n" + write + "f" + name +
                   "(\"|\"))\n";
        case 4:
            return "v = " + expression(0) + "; " + write + "v + \"|\")\n";
        case 5:
            return write + "\n  " + expression(0) + "\n  + \"|\")\n";
        default:
            return "if (1 < 2) {\n  " + write + expression(0) + " + \"|\")\n}\n";
        }
    }
    // Where a blank may stand in a statement: a blank, or a comment, or a line end where the statement goes on
    // over it (inside a bracket, or after a '}' before its else or while). Between two words a comment stands
    // between blanks: one right between them would join them into one word.
    std::string gap(bool lineEndGoesOn, bool betweenWords = false) {
        switch (fChoices.pick(lineEndGoesOn ? 7 : 5)) {
        case 0:
            return " /* c */ ";
        case 1:
            return " /* c\n d */ ";
        case 2:
            // A line comment takes its line end along: the statement goes on on the next line.
            return std::string(" ") + pickFrom(fChoices, kLineComments) + "\n  ";
        case 3:
            return betweenWords ? " /**/ " : "/**/";
        case 5:
            return "\n  ";
        case 6:
            return std::string("\n") + pickFrom(fChoices, kLineComments) + "\n";
        default:
            return " ";
        }
    }
    // An if/else, do/while, for or function statement with comments and line ends in its gaps; it writes.
    std::string commentedStatement(const std::string& name) {
        const std::string w = fWriter;
        switch (fChoices.pick(4)) {
        case 0:
            return "if" + gap(true) + "(" + gap(true) + "1" + gap(true) + "<" + gap(true) + "2" + gap(true) + ")" +
                   gap(true) + "{" + gap(true) + w + "(\"t" + name + "|\")" + gap(true) + "}" + gap(true) + "else" +
                   gap(true) + "{" + gap(true) + w + "(\"e" + name + "|\")" + gap(true) + "}\n";
        case 1:
            return "c" + name + " = 0\ndo" + gap(true) + "{" + gap(true) + "c" + name + gap(false) + "=" + gap(true) +
                   "c" + name + gap(false) + "+" + gap(true) + "1" + gap(true) + "}" + gap(true) + "while" +
                   gap(true) + "(" + gap(true) + "c" + name + gap(true) + "<" + gap(true) + "3" + gap(true) + ")\n" +
                   w + "(\"c\" + c" + name + " + \"|\")\n";
        case 2:
            return "for" + gap(true) + "(" + gap(true) + "i" + name + " = 0" + gap(true) + ";" + gap(true) + "i" + name +
                   " < 2" + gap(true) + ";" + gap(true) + "i" + name + " = i" + name + " + 1" + gap(true) + ")" +
                   gap(true) + "{" + gap(true) + w + "(\"i\" + i" + name + " + \"|\")" + gap(true) + "}\n";
        default:
            return "function" + gap(true, true) + "g" + name + gap(true) + "(" + gap(true) + "a" + gap(true) + "," +
                   gap(true) + "b" + gap(true) + ")" + gap(true) + "{" + gap(true) + "return" + gap(false, true) + "a" +
                   gap(true) + "+" + gap(true) + "b" + gap(true) + "}\n" + w + "(g" + name + "(\"x\", \"|\"))\n";
        }
    }
    // A statement that does not parse: the fault in one part of an if/else, do/while, for, function or nested
    // block, over lines; each part writes should it run.
    std::string failingPart() {
        const std::string ran = fWriter + "(\"" + kFailedStatementRan + "\\n\")";
        const std::string bad = "bad = 1 +* " + expression(0);
        switch (fChoices.pick(9)) {
        case 0:
            return "if (" + bad + ") {\n  " + ran + "\n}" + gap(true) + "else {\n  " + ran + "\n}\n";
        case 1:
            return "if (1 < 2) {\n  " + ran + "\n  " + bad + "\n}" + gap(true) + "else {\n  " + ran + "\n}\n";
        case 2:
            return "if (2 < 1) {\n  " + ran + "\n}" + gap(true) + "else {\n  " + ran + ";\n  " + bad + "\n}\n";
        case 3:
            return "do {\n  " + ran + "\n  " + bad + "\n}" + gap(true) + "while (1 < 2)\n";
        case 4:
            return "do {\n  " + ran + "\n}" + gap(true) + "while (" + bad + ")\n";
        case 5: {
            const char* const parts[] = {"k = 0", "k < 1", "k = k + 1"};
            const size_t failing = fChoices.pick(3);
            std::string header;
            for (size_t part = 0; part < 3; ++part) {
                if (part > 0) header += ";" + gap(true);
                header += part == failing ? bad : parts[part];
            }
            return "for (" + header + ") {\n  " + ran + "\n}\n";
        }
        case 6:
            return "for (k = 0; k < 1; k = k + 1) {\n  " + ran + "\n  " + bad + "\n}\n";
        case 7:
            return fChoices.pick(2) ? "function h(a b) {\n  " + ran + "\n}\nh(1)\n"
                                    : "function h(a) {\n  " + bad + "\n  " + ran + "\n}\nh(1)\n";
        default:
            return "if (1 < 2) {\n  while (1 < 2) {\n    x = [1, (" + bad + ")]\n    " + ran + "\n  }\n  " + ran +
                   "\n}\n";
        }
    }
    // A statement that does not parse: a closing bracket of another kind than the bracket open, within a
    // bracket it closes or before the bracket's own closer, or one that closes nothing.
    std::string wrongCloser() {
        // A call of the writer whose ')' is missing: the closer after it is of another kind.
        const std::string ran = fWriter + "(\"" + kFailedStatementRan + "\\n\"";
        switch (fChoices.pick(6)) {
        case 0:
            return "if (1 < 2) { " + ran + " }\n";
        case 1:
            return "if (1 < 2) {\n  " + ran + "\n}" + gap(true) + "else {\n  " + ran + ")\n}\n";
        case 2:
            return "bad = [1, (2 + " + ran + "]\n";
        case 3:
            // The second ')' closes nothing.
            return ran + "))\n";
        case 4:
            return "bad = {a: (1 + " + ran + "}\n";
        default:
            return "while (2 < 1) { x = (1 + " + expression(0) + "\n  " + ran + ")\n}\n";
        }
    }
    // A statement that holds a here-document of many lines, about fLongBytes long, whose length is written.
    std::string longStatement() {
        const std::string name = pickFrom(fChoices, kNames);
        const std::string line = "a line of a long here-document: ( [ { ' \" // /* #x\n";
        std::string text = "long = <<" + name + "\n";
        for (size_t k = fLongBytes / line.size() + fChoices.pick(64); k > 0; --k) text += line;
        return text + name + "\n" + fWriter + "(\"\" + length(long) + \"|\")\n";
    }
    // The end of a line of code: a line end, or a comment first.
    std::string lineEnd() {
        switch (fChoices.pick(4)) {
        case 0:
            return std::string(" ") + pickFrom(fChoices, kLineComments) + "\n";
        case 1:
            return std::string(" ") + pickFrom(fChoices, kBlockComments) + "\n";
        default:
            return "\n";
        }
    }
    // Between two tokens of code.
    std::string between() {
        if (has(COMMENT_LINES) && fChoices.pick(3) == 0) {
            // Each line comment takes its line end along: the expression goes on after the last of them.
            std::string lines;
            for (size_t k = 1 + fChoices.pick(3); k > 0; --k) {
                lines += std::string(" ") + pickFrom(fChoices, kLineComments) + "\n  ";
            }
            return lines;
        }
        switch (fChoices.pick(7)) {
        case 0:
            return std::string(" ") + pickFrom(fChoices, kBlockComments) + " ";
        case 5:
            // A line comment takes its line end along: the expression goes on on the next line.
            return std::string(" ") + pickFrom(fChoices, kLineComments) + "\n  ";
        case 1:
            return "\n  ";
        case 2:
            return "   ";
        default:
            return " ";
        }
    }
    std::string expression(int depth) {
        switch (depth < 3 ? fChoices.pick(8) : fChoices.pick(2)) {
        case 0:
            return stringLiteral();
        case 1:
        case 2:
            return hereDocument();
        case 3:
            return enclosed("typeof ", hereDocument(), "");
        case 4:
            return enclosed("(", expression(depth + 1), ")");
        case 5:
            return expression(depth + 1) + between() + "+" + between() + expression(depth + 1);
        case 6:
            // A '<' before the document's two: a comparison with it.
            return enclosed("(\"b\" <", hereDocument(), ")");
        default:
            return fChoices.pick(2) ? "12" : "3.5";
        }
    }
    static std::string enclosed(const char* before, const std::string& text, const char* after) {
        std::string result(before);
        result += text;
        result += after;
        return result;
    }
    std::string stringLiteral() {
        const char quote = fChoices.pick(2) ? '"' : '\'';
        std::string text(1, quote);
        for (size_t k = fChoices.pick(5); k > 0; --k) {
            const bool overLines = has(MULTI_LINE_STRINGS) && fChoices.pick(2) == 0;
            const std::string piece = overLines ? written(pickFrom(fChoices, kLinePieces))
                                                : std::string(pickFrom(fChoices, kStringPieces));
            for (const char c : piece) {
                if (c == '~') {
                    text += quote;
                } else if (c == quote) {
                    text += '\\';
                    text += quote;
                } else {
                    text += c;
                }
            }
        }
        return text + quote;
    }
    // From "<<" to the name on the terminator line; the expression goes on right after the name.
    std::string hereDocument() {
        const std::string name = pickFrom(fChoices, kNames);
        std::string header = name;
        if (has(COMMENTS_IN_NAMES) && name.size() > 1 && fChoices.pick(2) == 0) {
            // The parser reads the name across a comment in it.
            const size_t at = 1 + fChoices.pick(name.size() - 1);
            header = name.substr(0, at) + (fChoices.pick(2) ? "/**/" : "/* c\n */") + name.substr(at);
        }
        std::string text = "<<";
        switch (fChoices.pick(8)) {
        case 0:
            text += " " + header + "  ";
            break;
        case 1:
            text += "\t" + header;
            break;
        case 2:
            text += " /* c */ " + header + " /* d */";
            break;
        case 3:
            // A line comment after the name takes its line end along: the body begins after the next one.
            text += header + " // c\n";
            break;
        case 4:
            text += "\n" + header;
            break;
        default:
            text += header;
            break;
        }
        text += "\n";
        // The first body line never ends the document: there is at least one more.
        const size_t lines = 1 + fChoices.pick(4);
        for (size_t k = 0; k < lines; ++k) {
            // Only the first line may be the name alone: no line end comes before it.
            const std::string line = k == 0 && fChoices.pick(8) == 0 ? "@" : written(pickFrom(fChoices, kBodyLines));
            for (const char c : line) {
                if (c == '@') {
                    text += name;
                } else {
                    text += c;
                }
            }
            text += "\n";
        }
        if (fFailing) text += fWriter + "(\"" + kFailedStatementRan + "\\n\")\n";
        return text + name;
    }

    Choices& fChoices;
    uint16_t fFeatures;
    std::string fWriter;
    size_t fLongBytes;
    bool fFailing = false;
};

} // namespace QvlRoads
