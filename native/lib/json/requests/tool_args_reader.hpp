#pragma once
// Reading the requests of the batch, summary and link tools from their JSON texts (object form
// or array form, see request_reader.hpp), and their JSON Schemas.

#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "lib/json/requests/tool_args.hpp"

namespace tarnwhistle::native::json {

[[nodiscard]] core::json::ParseResult<BatchToolArgs> read_batch_tool_args(std::string_view text);
[[nodiscard]] core::json::ParseResult<SummarizeToolArgs>
read_summarize_tool_args(std::string_view text);
[[nodiscard]] core::json::ParseResult<LinkToolArgs> read_link_tool_args(std::string_view text);

// "bad request: {fault} at line {line} column {column}": the message a tool raises for a request
// it cannot read.
std::string bad_request_message(const core::json::ParseError& fault);

// The JSON Schema of each request, its descriptions the documentation of the fields; titled by
// the request type's module path where it has one (tarnwhistle_batch::api::BatchToolArgs).
std::string batch_tool_args_schema();
std::string summarize_tool_args_schema();
std::string link_tool_args_schema();

} // namespace tarnwhistle::native::json
