/*
 * Turns mistakes in the scene text into a thrown Fatal_Error, so no call here returns to the
 * parser. token_error takes its place from the reader, the others from the current token through
 * token_report.
 */
#include "scene/error_reports.h"

#include "core/fatal_error.h"
#include "scene/tokenizer.h"

namespace orv {

namespace {

[[noreturn]] void token_report(const std::string& text) {
    const Token& t = token();
    // The text is joined on after formatting, so a percent sign in it stays as written.
    throw Fatal_Error(format_text("Error in file %s line %d\n", t.file_name.c_str(), t.line) +
                      text);
}

} // namespace

void token_error(const std::string& message) {
    Read_Position at = read_position();
    throw Fatal_Error(format_text("Error in %s line %d\n", at.file_name.c_str(), at.line) +
                      message + "\n\n");
}

void expected_error(int code) {
    token_report(format_text("%s expected but %s found instead\n", token_name(code),
                             token_name(token().code)));
}

void wrong_type_error() {
    token_report(format_text("Identifier %s is the wrong type\n", token().text.c_str()));
}

void undeclared_error() {
    token_report(format_text("Undeclared identifier %s\n", token().text.c_str()));
}

void parse_error(const std::string& message) {
    token_report(message);
}

} // namespace orv
