"""Numbers and Markdown tables in bench/run's report: a figure or a dash
where it was not measured, a ratio, a bar's mark, a table."""


def fmt_int(v):
    return "—" if v is None else "{:,}".format(v)


def fmt_ratio(v, digits=2):
    return "—" if v is None else ("%.*f" % (digits, v))


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def mark(ok):
    return "—" if ok is None else ("PASS" if ok else "**MISS**")


def md_table(header, rows):
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    for r in rows:
        out.append("| " + " | ".join(str(c) for c in r) + " |")
    return "\n".join(out)
