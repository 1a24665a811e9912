"use strict";
// node run_host_kernel_suite.js KERNEL SUITE
// Runs the kernel suite under Node, each test in a fresh `vm` context holding
// the kernel, and checks that evaluating the kernel adds exactly its globals.
// Prints one line per test; exits with 1 when any fails.
const fs = require("fs");
const vm = require("vm");

const kernel = fs.readFileSync(process.argv[2], "utf8");
const suite = fs.readFileSync(process.argv[3], "utf8");

// TextEncoder and TextDecoder made inside the context, so that their arrays
// belong to the context's own realm, as in the editor's contexts.
const encoders = `
globalThis.TextEncoder = class TextEncoder {
    encode(text = "") { return new Uint8Array(__hostEncode(String(text))); }
};
globalThis.TextDecoder = class TextDecoder {
    decode(bytes) { return __hostDecode(Array.from(bytes === undefined ? [] : new Uint8Array(bytes.buffer || bytes, bytes.byteOffset || 0, bytes.byteLength))); }
};`;

function freshContext() {
    const context = vm.createContext({
        __hostEncode: (text) => Array.from(new TextEncoder().encode(text)),
        __hostDecode: (bytes) => new TextDecoder().decode(Uint8Array.from(bytes)),
    });
    vm.runInContext(encoders, context);
    return context;
}

async function main() {
    let failed = 0;
    const report = (name, outcome) => {
        if (outcome === "ok") {
            console.log("ok " + name);
        } else {
            failed += 1;
            console.log("FAIL " + name + ": " + outcome);
        }
    };

    const bare = vm.createContext({});
    const names = () => vm.runInContext("Object.getOwnPropertyNames(globalThis)", bare);
    const before = new Set(names());
    vm.runInContext(kernel, bare);
    const added = names().filter((name) => !before.has(name)).sort();
    const expected = ["Time", "__VELmoraPluginSchemaRev", "__clearBufs", "__clearOutBufs", "__getOutBuf", "__loadBuf",
                      "__plugin", "__velmoraSchemaVersion", "plugin"];
    report("kernel adds exactly its globals",
           JSON.stringify(added) === JSON.stringify(expected) ? "ok" : "added " + JSON.stringify(added));

    const listing = freshContext();
    vm.runInContext(kernel, listing);
    vm.runInContext(suite, listing);
    for (const name of vm.runInContext("__kernelSuite.names()", listing)) {
        const context = freshContext();
        vm.runInContext(kernel, context);
        vm.runInContext(suite, context);
        context.__testName = name;
        report(name, await vm.runInContext("__kernelSuite.run(__testName)", context));
    }
    process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
    console.log("FAIL runner: " + error.stack);
    process.exit(1);
});
