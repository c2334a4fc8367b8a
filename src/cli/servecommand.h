// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick mcp`: the MCP server on stdio. `namewick serve --listen ADDR:PORT`: the same
// tools over MCP's streamable HTTP at /mcp and the JSON API under /v1. arguments are the
// program's own, from the subcommand on. Exit status: 0 at the end of input (mcp) or on
// SIGINT/SIGTERM (serve), 2 usage error, 1 any other failure.
int runMcpCommand(const QStringList& arguments);
int runServeCommand(const QStringList& arguments);
