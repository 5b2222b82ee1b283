# The JSON lines of corvina-convert's help have no place to break: shown as they are.
/^\.SS "With --json/{
a\
.nf
b
}
/^{/,/^\.PP/{
/^\.IP$/d
s/^\.PP$/.fi\
.PP/
}
