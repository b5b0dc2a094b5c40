"""The engines that run tools/sql/'s queries, each loading --pairs files as pairs(pos, name,
element) through the commands tools/README.md shows, for tests/sql.py and bench/engines.py.

    engine = SQLite()                    # or SQLiteProgram(), DuckDB(), or a Postgres() started
    engine.missing()                     # why it cannot run here, or None
    engine.run([path, ...], [sql, ...])  # per file, per query: the rows, as tuples

The loads are the shipped ones: tools/laminar-load --sqlite into a database file, whose
standard output is the line that says what it loaded; tools/laminar-load --psql piped to psql;
tools/duckdb/run-sql.mjs --pairs. pairs_rows() is the rows they must give, read by
tools/laminar_tools/named_sets.py, laminar-named's own reader. A failure raises Failure with one line.
"""
import concurrent.futures
import csv
import io
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

from laminar_tools import named_sets  # tools/ is on the path from tests/lib/__init__.py
from laminar_tools.shell import Failure  # the tools' own, one line for the user

from .brute import json_rows
from .harness import ROOT

RUN_SQL = os.path.join(ROOT, "tools", "duckdb", "run-sql.mjs")
LOAD = os.path.join(ROOT, "tools", "laminar-load")
NAMED = os.path.join(ROOT, "tools", "laminar-named")
PG_BIN = os.environ.get("PG_BIN", "/usr/lib/postgresql/15/bin")
TIMEOUT = 300


def named(prog, path, names, form=("--pairs",)):
    """laminar-named's verdict (True for YES) and, on NO, its --json forest as rows by names."""
    r = subprocess.run([sys.executable, NAMED, *form, "--json", path], capture_output=True,
                       timeout=120, env=os.environ | {"LAMINAR": prog})
    if r.returncode:
        raise Failure(f"laminar-named ended with {r.returncode}: {r.stderr.decode(errors='replace')}")
    doc = json.loads(r.stdout)
    return doc["verdict"] == "YES", None if doc["verdict"] == "YES" else json_rows(doc["forest"], names)


def pairs_rows(data):
    """A --pairs file's rows (pos, name, element) as laminar-named reads it, names and
    elements as text, an empty element None."""
    return [(no, name.decode(), e.decode() or None) for no, name, e in named_sets.pairs(named_sets.split([data]))]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def texts(queries):
    return [read(q).decode() for q in queries]


def checked(argv, **kw):
    """A program's run; its standard output, or Failure with its last line of error."""
    r = subprocess.run(argv, capture_output=True, timeout=TIMEOUT, **kw)
    if r.returncode:
        raise Failure(last_line(os.path.basename(argv[0]), r.stderr, r.returncode))
    return r.stdout


def last_line(prog, err, status):
    said = err.decode(errors="replace").strip().splitlines() or [f"status {status}"]
    return f"{prog}: {said[-1]}"


def spread(paths, each, jobs):
    """each(part, k) on jobs parts of paths at once, their results in order."""
    jobs = max(1, min(jobs, len(paths)))
    parts = [paths[len(paths) * k // jobs:len(paths) * (k + 1) // jobs] for k in range(jobs)]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return [r for got in pool.map(each, parts, range(jobs)) for r in got]


def loaded(said):
    """The last line of a load's standard output, which must say what it loaded."""
    last = said.decode(errors="replace").rstrip("\n").rpartition("\n")[2]
    if not last.startswith("loaded "):
        raise Failure(f"the load said {last!r}, not what it loaded")
    return last


class Form:
    """The form an engine loads: () for --pairs, or ("--csv", its options...)."""

    def __init__(self, form=()):
        self.form = tuple(form)

    @property
    def name(self):
        return self.title + (f" {' '.join(self.form)}" if self.form else "")


class SQLite(Form):
    """Python's sqlite3 module on a database file that tools/laminar-load made."""
    title = "SQLite (Python's sqlite3 module)"

    def missing(self):
        return None if sqlite3.sqlite_version_info >= (3, 25) else f"SQLite {sqlite3.sqlite_version} is before 3.25"

    @staticmethod
    def load_file(file, path, form=()):
        """tools/laminar-load --sqlite: its line that says what it loaded."""
        return loaded(checked([LOAD, "--sqlite", file, *form, path]))

    @staticmethod
    def load(db, path):
        """Loads path into a scratch file, copied into the connection db."""
        with tempfile.TemporaryDirectory() as d:
            file = os.path.join(d, "pairs.db")
            SQLite.load_file(file, path)
            src = sqlite3.connect(file)
            try:
                src.backup(db)
            finally:
                src.close()

    def run(self, paths, queries, jobs=1):
        with tempfile.TemporaryDirectory() as d:
            return spread(paths, lambda part, k: self.each(part, queries, os.path.join(d, f"{k}.db")), jobs)

    def each(self, paths, queries, file):
        out, qs = [], texts(queries)
        for path in paths:
            self.load_file(file, path, self.form)
            db = sqlite3.connect(file)
            try:
                out.append([db.execute(q).fetchall() for q in qs])
            finally:
                db.close()
        return out


class SQLiteProgram(SQLite):
    """The sqlite3 program on a database file that tools/laminar-load made."""
    title = "SQLite (the sqlite3 program)"

    def missing(self):
        if not shutil.which("sqlite3"):
            return "no sqlite3 program (Debian's package sqlite3)"
        v = subprocess.run(["sqlite3", "-version"], capture_output=True, text=True).stdout.split()
        return None if v and tuple(map(int, v[0].split(".")[:2])) >= (3, 33) else "sqlite3 before 3.33 has no -json"

    def each(self, paths, queries, file):
        out = []
        for path in paths:
            self.load_file(file, path, self.form)
            got = []
            for q in queries:
                with open(q, "rb") as f:
                    said = checked(["sqlite3", "-bail", "-readonly", "-json", file], stdin=f)
                got.append([tuple(r.values()) for r in json.loads(said or b"[]")])
            out.append(got)
        return out


class DuckDB(Form):
    """DuckDB through tools/duckdb/run-sql.mjs, every file in one run."""
    title = "DuckDB (its Node.js package)"

    def missing(self):
        if not shutil.which("node"):
            return "no node (Debian's package nodejs)"
        if not os.path.isdir(os.path.join(ROOT, "tools", "duckdb", "node_modules", "@duckdb", "node-api")):
            return "no DuckDB package: run npm ci in tools/duckdb"
        return None

    def load(self, path):  # the step: --pairs, or --csv or --parquet with their options
        return [*(self.form or ("--pairs",))[:1], path, *self.form[1:]]

    def run(self, paths, queries, jobs=1, times=False):
        return spread(paths, lambda part, k: self.each(part, queries, times), jobs)

    def each(self, paths, queries, times=False):
        # tiny families: threads of its own would only wait for the CPU
        argv = ["node", RUN_SQL, "--json"] + ["--times"] * times + ["--threads", "1"] * (not times) + [":memory:"]
        for path in paths:
            argv += self.load(path) + list(queries)
        rows, part = [], []
        for line in checked(argv).decode().split("\n")[:-1]:  # an empty line ends a query's rows
            if line.startswith("loaded "):
                continue
            if line:
                part.append(tuple(json.loads(line)))
            else:
                rows.append(part)
                part = []
        return [rows[k:k + len(queries)] for k in range(0, len(rows), len(queries))]


class Postgres(Form):
    """A throw-away PostgreSQL cluster in a scratch folder, on a Unix socket of its own and no
    TCP, stopped and removed on leaving, whatever happens. initdb and postgres refuse root, so
    as root they run as nobody (setpriv), the folder theirs."""
    title = "PostgreSQL"
    USER = "laminar"

    def __init__(self, form=()):
        super().__init__(form)
        self.dir = self.server = None

    def missing(self):
        for tool in ("initdb", "postgres", "psql"):
            if not os.access(os.path.join(PG_BIN, tool), os.X_OK):
                return f"no {PG_BIN}/{tool} (Debian's package postgresql-15)"
        if os.geteuid() == 0 and not shutil.which("setpriv"):
            return "running as root, and no setpriv to run the server as nobody"
        return None

    def as_owner(self):
        if os.geteuid() != 0:
            return []
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--pdeathsig=SIGINT"]

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="laminar-pg-")
        try:
            if os.geteuid() == 0:
                os.chown(self.dir, 65534, 65534)
            data = os.path.join(self.dir, "data")
            checked(self.as_owner() + [os.path.join(PG_BIN, "initdb"), "-D", data, "-U", self.USER,
                                       "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"])
            with open(os.path.join(self.dir, "log"), "wb") as log:
                self.server = subprocess.Popen(
                    self.as_owner() + [os.path.join(PG_BIN, "postgres"), "-D", data, "-k", self.dir,
                                       "-c", "listen_addresses=", "-c", "fsync=off"],
                    stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            self.ready()
        except BaseException:
            self.__exit__()
            raise
        return self

    def ready(self):
        """Waits for the server's socket to take a connection, or the server to end."""
        path = os.path.join(self.dir, ".s.PGSQL.5432")
        while self.server.poll() is None:
            with socket.socket(socket.AF_UNIX) as s:
                try:
                    s.connect(path)
                    # the socket is up before recovery ends: psql says when it can serve
                    if subprocess.run(self.psql("-c", "SELECT 1"), capture_output=True).returncode == 0:
                        return
                except OSError:
                    pass
            time.sleep(0.05)
        with open(os.path.join(self.dir, "log"), "rb") as f:
            last = (f.read().decode(errors="replace").strip().splitlines() or ["no log"])[-1]
        raise Failure(f"postgres ended with status {self.server.returncode}: {last}")

    def __exit__(self, *_):
        if self.server and self.server.poll() is None:
            self.server.send_signal(signal.SIGINT)  # a fast shutdown
            try:
                self.server.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait()
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    def psql(self, *args):
        return [os.path.join(PG_BIN, "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.dir,
                "-U", self.USER, "-d", "postgres"] + list(args)

    def load(self, path, schema="public"):
        """tools/laminar-load --psql piped to psql: psql's line that says what it loaded."""
        load = subprocess.Popen([LOAD, "--psql", *self.form, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            r = subprocess.run(self.psql(), stdin=load.stdout, capture_output=True, env=self.env(schema),
                               timeout=TIMEOUT)
        finally:
            load.stdout.close()
            err = load.stderr.read()
            load.stderr.close()
            load.wait()
        if load.returncode:  # its line, not psql's: psql only saw its input end
            raise Failure(last_line("laminar-load", err, load.returncode))
        if r.returncode:
            raise Failure(last_line("psql", r.stderr, r.returncode))
        return loaded(r.stdout)

    @staticmethod
    def env(schema):
        return os.environ | {"PGOPTIONS": f"-c search_path={schema}"}

    def query(self, q, schema="public"):
        """The rows of one query, as psql's CSV (NULL comes out as an empty field, as no name
        or element stored is)."""
        said = checked(self.psql("--csv", "-t", "-f", q), env=self.env(schema)).decode()
        return [tuple(f or None for f in row) for row in csv.reader(io.StringIO(said, newline=""))]

    def run(self, paths, queries, jobs=1):
        """Each of the jobs at once in a schema of its own."""
        checked(self.psql(*(a for k in range(jobs) for a in ("-c", f"CREATE SCHEMA IF NOT EXISTS w{k}"))))
        return spread(paths, lambda part, k: [self.each(p, queries, f"w{k}") for p in part], jobs)

    def each(self, path, queries, schema):
        self.load(path, schema)
        return [self.query(q, schema) for q in queries]
