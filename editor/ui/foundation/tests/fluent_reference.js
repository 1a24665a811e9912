// The reference reading of Fluent snippets, for the translation tests. Reads
// a JSON list of cases {source, locale, args} on standard input and writes,
// per case, whether the reference parser found junk, whether the reference
// bundle refused a repeated id, and every message value formatted with the
// arguments (all text, no isolation marks): {id, text, errors}.
const { parse, Message } = require("@fluent/syntax");
const { FluentBundle, FluentResource } = require("@fluent/bundle");

let input = "";
process.stdin.setEncoding("utf8");
process.stdin.on("data", (chunk) => (input += chunk));
process.stdin.on("end", () => {
    const out = JSON.parse(input).map(({ source, locale, args }) => {
        const ast = parse(source, { withSpans: false });
        const junk = ast.body.some((entry) => entry.type === "Junk");
        const bundle = new FluentBundle(locale, { useIsolating: false });
        const duplicate = bundle.addResource(new FluentResource(source)).length > 0;
        const formats = [];
        for (const entry of ast.body) {
            if (!(entry instanceof Message) || entry.value === null) continue;
            const message = bundle.getMessage(entry.id.name);
            if (!message || !message.value) continue;
            const errors = [];
            const text = bundle.formatPattern(message.value, args, errors);
            formats.push({ id: entry.id.name, text, errors: errors.map(String) });
        }
        return { junk, duplicate, formats };
    });
    process.stdout.write(JSON.stringify(out));
});
