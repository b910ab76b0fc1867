// Every input of the list checked before any is read, so that a name
// misspelt fails at once rather than after the inputs before it were sorted.
#ifndef TERMSIFT_DRIVER_INPUT_CHECK_H_
#define TERMSIFT_DRIVER_INPUT_CHECK_H_

#include <functional>
#include <optional>
#include <string>

#include "job/merge_job.h"

namespace termsift {

// The spelling that would make the entry at `failed` part of one name: the
// longest run of entries around it, joined again by the '+' or '-' that
// split them, that names a regular file (for which `exists` is true),
// bracketed as the input specification wants it: "[fruit-list.txt]" for
// "fruit" of "big.txt+fruit-list.txt". Nullopt when no run does.
// REQUIRES: failed < inputs.size().
std::optional<std::string> bracketed_spelling(
    const InputList& inputs, size_t failed, const std::function<bool(const std::string&)>& exists);

// Throws the cannot-open message for the first input that cannot be opened
// for reading, with a second line that gives bracketed_spelling when there
// is one.
void check_inputs_openable(const InputList& inputs);

}  // namespace termsift

#endif  // TERMSIFT_DRIVER_INPUT_CHECK_H_
