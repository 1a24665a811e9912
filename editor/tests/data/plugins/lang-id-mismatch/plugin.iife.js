plugin({id: "lang.vi.x2", version: "1.0.0", role: "language", plan() { return {}; }});
