// SPDX-License-Identifier: MIT
// The MCP SDK's own client against `namewick mcp` (stdio) and `namewick serve` (streamable
// HTTP), both asking a loopback WHOIS registry for .zz that this script runs: initialize,
// the tools, check_domains with progress, a call cancelled while its lookup waits, a bad
// input, and the protocol versions agreed. Prints "N passed, N failed".
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [program, sdkDir] = process.argv.slice(2);
const sdk = (file) =>
    import(pathToFileURL(path.join(sdkDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

let passed = 0;
let failed = 0;
function check(ok, what) {
    if (ok) {
        passed++;
    } else {
        failed++;
        console.log(`FAIL: ${what}`);
    }
}
const waitFor = async (condition, ms = 20000) => {
    const until = Date.now() + ms;
    while (!condition()) {
        if (Date.now() > until) return false;
        await new Promise((r) => setTimeout(r, 20));
    }
    return true;
};

// The registry: "free..." is available, "slow..." never answered (its socket is held and
// its closing noted), anything else registered.
const registry = { queries: [], closed: 0 };
const whois = net.createServer((socket) => {
    let data = '';
    socket.on('data', (chunk) => {
        data += chunk;
        if (!data.includes('\n')) return;
        const query = data.trim();
        registry.queries.push(query);
        if (query.startsWith('slow')) {
            socket.on('close', () => registry.closed++);
            return;
        }
        socket.end(query.startsWith('free') ? `No match for "${query}".\r\n` : `Domain Name: ${query}\r\n`);
    });
    socket.on('error', () => {});
});
await new Promise((r) => whois.listen(0, '127.0.0.1', r));

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'namewick-mcp-'));
const registries = path.join(home, 'registries.json');
fs.writeFileSync(registries, JSON.stringify({
    zz: {
        whois: `127.0.0.1:${whois.address().port}`, query: '<name>', notFound: ['No match for'],
        registered: ['Domain Name: <name>'], perServer: 1, spacingMs: 0,
    },
}));
const bootstrap = path.join(home, 'dns.json');
fs.writeFileSync(bootstrap, JSON.stringify({
    version: '1.0', publication: '2099-01-01T00:00:00Z', description: 'tests',
    services: [[['example'], ['https://127.0.0.1:1/']]],
}));
const env = {
    ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'), XDG_DATA_HOME: path.join(home, 'data'), NAMEWICK_IANA_WHOIS: '',
};
// A lookup's own time-out far beyond the test's waits: only a cancel ends a held one.
const dataArgs = ['--registries', registries, '--bootstrap', bootstrap, '--no-dns', '--timeout', '600'];

async function exercise(kind, transport, health, withStore = false) {
    const client = new Client({ name: 'namewick-test', version: '1.0.0' });
    await client.connect(transport);
    check(client.getServerVersion()?.name === 'namewick', `${kind}: server name`);
    check(client.getServerCapabilities()?.tools !== undefined, `${kind}: tools capability`);
    await client.ping();

    const { tools } = await client.listTools();
    const names = tools.map((t) => t.name);
    check(names.includes('check_domains') && names.includes('registry_info'), `${kind}: tools ${names}`);
    check(tools.find((t) => t.name === 'check_domains')?.outputSchema?.type === 'object',
          `${kind}: check_domains has an output schema`);

    // The SDK checks structuredContent against the output schema itself.
    const progress = [];
    const result = await client.callTool(
        { name: 'check_domains', arguments: { names: ['free1', 'taken', 'free2'], tlds: ['zz'] } },
        undefined, { onprogress: (p) => progress.push(p) });
    const verdicts = (result.structuredContent?.results ?? []).map((r) => `${r.ace} ${r.verdict}`);
    check(JSON.stringify(verdicts) === JSON.stringify(['free1.zz available', 'taken.zz reserved', 'free2.zz available']),
          `${kind}: verdicts ${JSON.stringify(verdicts)}`);
    check(!result.isError && result.structuredContent.checked === 3, `${kind}: checked count`);
    check(progress.length > 0 && progress.every((p, i) => i === 0 || p.progress > progress[i - 1].progress),
          `${kind}: progress notices growing (${JSON.stringify(progress)})`);
    check(progress.every((p) => p.total === 3), `${kind}: progress total`);

    const only = await client.callTool({ name: 'check_domains', arguments: { names: ['free3.zz', 'taken2.zz'], only: ['available'] } });
    check(only.structuredContent?.results?.length === 1 && only.structuredContent.results[0].ace === 'free3.zz',
          `${kind}: only available`);

    // A name the rules decide is decided before any query: it is in the result all the same.
    const ruled = await client.callTool({ name: 'check_domains', arguments: { names: ['ab--cd.zz'] } });
    const ruledResults = ruled.structuredContent?.results ?? [];
    check(ruledResults.length === 1 && ruledResults[0].verdict === 'reserved' && ruledResults[0].via === 'rules',
          `${kind}: a name the rules decide ${JSON.stringify(ruled.structuredContent)}`);

    for (const [args, words] of [
        [{ names: ['no space'] , tlds: ['zz'] }, 'not a valid'],
        [{ names: ['a'], tlds: ['nosuchset'] }, 'neither a TLD set'],
        [{ pattern: '[a-z]{3}', tlds: ['zz'] }, 'more than the 1000'],
    ]) {
        const bad = await client.callTool({ name: 'check_domains', arguments: args });
        check(bad.isError === true && bad.content?.[0]?.text?.includes(words),
              `${kind}: bad input ${JSON.stringify(args)} -> ${JSON.stringify(bad)}`);
    }
    // With a store, what was checked above is there to read back.
    check(names.includes('history') === withStore && names.includes('changes') === withStore,
          `${kind}: history and changes only with a store`);
    if (withStore) {
        const history = await client.callTool({ name: 'history', arguments: { names: ['free1.zz'] } });
        const stored = history.structuredContent?.results ?? [];
        check(stored.length === 1 && stored[0].verdict === 'available' && /^\d{4}-/.test(stored[0].stored),
              `${kind}: history ${JSON.stringify(history)}`);
        const changes = await client.callTool({ name: 'changes', arguments: { sinceDays: 1 } });
        check(Array.isArray(changes.structuredContent?.changes), `${kind}: changes ${JSON.stringify(changes)}`);
    }
    const info = await client.callTool({ name: 'registry_info', arguments: { tld: 'zz' } });
    check(info.structuredContent?.tld === 'zz' && info.structuredContent.description.includes('127.0.0.1'),
          `${kind}: registry_info`);

    // A cancelled call: its lookup, held by the registry, is abandoned (the registry sees
    // the connection closed) and the names behind it are never asked.
    const before = registry.queries.length;
    const closedBefore = registry.closed;
    const abort = new AbortController();
    const call = client.callTool(
        { name: 'check_domains', arguments: { names: ['slow1', 'slow2', 'slow3'], tlds: ['zz'] } },
        undefined, { signal: abort.signal });
    check(await waitFor(() => registry.queries.length === before + 1), `${kind}: the slow lookup started`);
    abort.abort();
    let rejected = false;
    try { await call; } catch { rejected = true; }
    check(rejected, `${kind}: the cancelled call ends`);
    check(await waitFor(() => registry.closed === closedBefore + 1, 10000), `${kind}: the cancelled lookup was abandoned`);
    if (health) {
        let left = -1;
        for (const until = Date.now() + 20000; Date.now() < until && (left = await health()) !== 0;)
            await new Promise((r) => setTimeout(r, 20));
        check(left === 0, `${kind}: no check left running after the cancel (${left})`);
    }
    await new Promise((r) => setTimeout(r, 300));
    check(registry.queries.length === before + 1, `${kind}: no name asked after the cancel (${registry.queries.slice(before)})`);
    await client.ping(); // the session goes on
    return client;
}

// Raw lines on stdio: the version a client asks for is agreed when this server speaks it,
// else the newest is offered.
async function negotiate(version) {
    const child = spawn(program, ['mcp', ...dataArgs], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
        params: { protocolVersion: version, capabilities: {}, clientInfo: { name: 't', version: '1' } } }) + '\n');
    await waitFor(() => out.includes('\n'));
    child.stdin.end();
    await new Promise((r) => child.on('exit', r));
    return JSON.parse(out.split('\n')[0]).result?.protocolVersion;
}

try {
    for (const [asked, agreed] of [['2025-06-18', '2025-06-18'], ['2025-11-25', '2025-11-25'], ['2024-11-05', '2025-11-25']]) {
        const got = await negotiate(asked);
        check(got === agreed, `stdio: asked ${asked}, agreed ${got}`);
    }

    const stdio = new StdioClientTransport({ command: program, args: ['mcp', ...dataArgs], env, stderr: 'inherit' });
    const stdioClient = await exercise('stdio', stdio);
    await stdioClient.close();

    const serve = spawn(program, ['serve', '--listen', '127.0.0.1:0', '--store', path.join(home, 'results.sqlite'), ...dataArgs], { env, stdio: ['ignore', 'inherit', 'pipe'] });
    let err = '';
    serve.stderr.on('data', (d) => { err += d; process.stderr.write(d); });
    check(await waitFor(() => /listening on http:\/\/127\.0\.0\.1:(\d+)\//.test(err)), 'serve: listening');
    const port = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(err)[1];
    const base = `http://127.0.0.1:${port}`;
    const health = async () => (await (await fetch(`${base}/v1/health`)).json()).checksRunning;
    const http = new StreamableHTTPClientTransport(new URL(`${base}/mcp`));
    const httpClient = await exercise('http', http, health, true);
    check(http.sessionId !== undefined, 'http: a session id was given');
    await http.terminateSession();
    const gone = await fetch(`${base}/mcp`, {
        method: 'POST', headers: { 'content-type': 'application/json', accept: 'application/json, text/event-stream', 'mcp-session-id': http.sessionId ?? 'x' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'ping' }),
    });
    check(gone.status === 404, `http: a terminated session is gone (${gone.status})`);
    await httpClient.close();
    serve.kill('SIGTERM');
    await new Promise((r) => serve.on('exit', r));
} catch (e) {
    failed++;
    console.log(`FAIL: ${e?.stack ?? e}`);
} finally {
    whois.close();
    fs.rmSync(home, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
