// The error codes and their messages.
#pragma once

#include <string_view>

namespace kt {

// Codes named by the engine and run time.
namespace err {
inline constexpr int ok = 0;
inline constexpr int file_not_found = 2;
inline constexpr int access_denied = 5;
inline constexpr int insufficient_memory = 8;
inline constexpr int invalid_data = 13;
inline constexpr int incorrect_parameters = 22;
inline constexpr int external_param_not_passed = 25;
inline constexpr int data_file_mismatch = 27;
inline constexpr int record_not_available = 33;
inline constexpr int invalid_data_file = 36;
inline constexpr int file_not_open = 37;
inline constexpr int invalid_key_file = 38;
inline constexpr int too_many_keys = 39;
inline constexpr int duplicate_key = 40;
inline constexpr int invalid_key_declaration = 42;
inline constexpr int invalid_filename = 45;
inline constexpr int key_file_must_be_rebuilt = 46;
inline constexpr int invalid_record_declaration = 47;
inline constexpr int file_already_open = 51;
inline constexpr int no_create_attribute = 54;
inline constexpr int key_and_file_mismatch = 56;
inline constexpr int param_type_mismatch = 57;
inline constexpr int no_open_screen = 58;
inline constexpr int logout_already_active = 59;
inline constexpr int invalid_memo_file = 60;
inline constexpr int external_param_expected = 61;
inline constexpr int ask_in_idle = 62;
inline constexpr int exclusive_access_required = 63;
inline constexpr int sharing_violation = 64;
inline constexpr int unable_to_rollback = 65;
inline constexpr int invalid_file_extension = 66;
inline constexpr int opened_read_only = 67;
inline constexpr int normal_end = 69;
inline constexpr int user_aborted = 70;
inline constexpr int critical_error_abort = 71;
inline constexpr int run_time_halt = 72;
inline constexpr int memo_file_not_found = 73;

inline constexpr int internal_unreadable = 1000;
inline constexpr int internal_unwritable = 1001;
inline constexpr int long_stack_empty = 1002;
inline constexpr int real_stack_empty = 1003;
inline constexpr int string_stack_empty = 1004;
inline constexpr int argument_stack_empty = 1005;
inline constexpr int saved_tables_empty = 1006;
inline constexpr int truth_stack_empty = 1007;
inline constexpr int screen_stack_empty = 1008;
inline constexpr int invalid_handle = 1011;
inline constexpr int not_an_array = 1012;
inline constexpr int open_not_a_file = 1013;
inline constexpr int key_without_data_file = 1014;
inline constexpr int record_not_group = 1023;
// A failure of the program itself that is no run-time error (a C++ exception
// escaping the main procedure).
inline constexpr int unexpected_exception = 1099;
}  // namespace err

inline constexpr std::string_view internal_error_message = "** INTERNAL ERROR **";

// The message of a code. `last_code` is the program's last table entry (73 in
// UPLIFT67, 72 in UPLIFT60); codes beyond it are internal errors.
std::string_view error_message(int code, int last_code = 73);

}  // namespace kt
