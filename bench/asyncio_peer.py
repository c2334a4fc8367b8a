#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A short asyncio WHOIS client, the benchmark's peer: at most 2 queries at once per server.

    asyncio_peer.py QUERIES

QUERIES holds one "PORT NAME" line per query (servers on 127.0.0.1). Each query opens a
connection, sends the name and CR LF, reads until the server closes. Prints "N replies";
exits 1 when any exchange failed. Whether a reply is an answer or a limit text is for the
caller to count (the registries report it).
"""
import asyncio
import sys

PER_SERVER = 2


async def exchange(port, name, gate):
    async with gate:
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        writer.write(name.encode() + b"\r\n")
        await writer.drain()
        reply = await reader.read()
        writer.close()
        await writer.wait_closed()
        return reply


async def main(path):
    gates = {}
    tasks = []
    with open(path) as queries:
        for line in queries:
            port, name = line.split()
            gate = gates.setdefault(port, asyncio.Semaphore(PER_SERVER))
            tasks.append(exchange(int(port), name, gate))
    replies = await asyncio.gather(*tasks, return_exceptions=True)
    failed = [r for r in replies if isinstance(r, BaseException)]
    print(f"{len(replies) - len(failed)} replies")
    if failed:
        print(f"asyncio_peer: {len(failed)} failed, e.g. {failed[0]!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: asyncio_peer.py QUERIES")
    sys.exit(asyncio.run(main(sys.argv[1])))
