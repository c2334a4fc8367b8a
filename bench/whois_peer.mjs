// SPDX-License-Identifier: MIT
// The benchmark's Node peer: the npm "whois" package's lookup(), at most 2 at once per
// server, no referrals followed.
//
//   NAMEWICK_WHOIS_JS=.../node_modules/whois/index.js node whois_peer.mjs QUERIES
//
// QUERIES holds one "PORT NAME" line per query (servers on 127.0.0.1). Prints "N replies";
// exits 1 when any lookup failed. bench/run.sh installs the package outside the tree.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const PER_SERVER = 2;
const { lookup } = await import(pathToFileURL(process.env.NAMEWICK_WHOIS_JS).href);

const queues = new Map(); // port -> names still to ask
for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
    if (!line) continue;
    const [port, name] = line.split(" ");
    if (!queues.has(port)) queues.set(port, []);
    queues.get(port).push(name);
}

let replies = 0;
let failed = 0;
let firstError = null;
const worker = (port, names) =>
    new Promise((resolve) => {
        const next = () => {
            const name = names.shift();
            if (name === undefined) return resolve();
            lookup(name, { server: { host: "127.0.0.1", port: Number(port) }, follow: 0 },
                   (err) => {
                       if (err) {
                           failed++;
                           firstError ??= err;
                       } else {
                           replies++;
                       }
                       next();
                   });
        };
        next();
    });

const workers = [];
for (const [port, names] of queues)
    for (let i = 0; i < PER_SERVER; i++) workers.push(worker(port, names));
await Promise.all(workers);
console.log(`${replies} replies`);
if (failed) {
    console.error(`whois_peer: ${failed} failed, e.g. ${firstError}`);
    process.exit(1);
}
