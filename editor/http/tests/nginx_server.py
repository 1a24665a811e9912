# nginx on 127.0.0.1 for the HTTP client's tests, with its own prefix and
# configuration: `nginx_server.py PREFIX ROOT [CERT KEY]` serves ROOT over
# http (and over https with CERT and KEY) on free ports, prints
# "HTTP_PORT TLS_PORT" (0 without TLS) once nginx answers, logs every request
# as "STATUS METHOD URI RANGE" lines to PREFIX/access.log, sends files under
# ROOT/slow/ at 64 bytes a second, and stops nginx when its standard input
# closes.
import os
import signal
import socket
import subprocess
import sys
import threading
import time

prefix, root = sys.argv[1], sys.argv[2]
cert, key = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)
nginx = "/usr/sbin/nginx"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def config(port, tls_port):
    temp = os.path.join(prefix, "temp")
    tls = ""
    if cert:
        tls = ("server { listen 127.0.0.1:%d ssl; ssl_certificate %s; ssl_certificate_key %s; root %s; }"
               % (tls_port, cert, key, root))
    return """daemon off;
master_process off;
worker_processes 1;
pid %(prefix)s/nginx.pid;
error_log %(prefix)s/error.log;
events { worker_connections 64; }
http {
    log_format plain '$status $request_method $request_uri "$http_range"';
    access_log %(prefix)s/access.log plain;
    client_body_temp_path %(temp)s/body;
    proxy_temp_path %(temp)s/proxy;
    fastcgi_temp_path %(temp)s/fastcgi;
    uwsgi_temp_path %(temp)s/uwsgi;
    scgi_temp_path %(temp)s/scgi;
    default_type application/octet-stream;
    sendfile on;
    server {
        listen 127.0.0.1:%(port)d;
        root %(root)s;
        # Files under "slow/" trickle out, for downloads a test must catch
        # while they run.
        location /slow/ { limit_rate 64; }
    }
    %(tls)s
}
""" % {"prefix": prefix, "temp": temp, "port": port, "root": root, "tls": tls}


os.makedirs(os.path.join(prefix, "temp"), exist_ok=True)
for attempt in range(5):
    port = free_port()
    tls_port = free_port() if cert else 0
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(config(port, tls_port))
    child = subprocess.Popen([nginx, "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")],
                             stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while child.poll() is None and time.monotonic() < deadline:
        if answers(port) and (not cert or answers(tls_port)):
            break
        time.sleep(0.02)
    if child.poll() is None and answers(port):
        break
    child.kill()
    child.wait()
else:
    sys.exit("nginx did not start; see " + os.path.join(prefix, "error.log"))

print(port, tls_port, flush=True)
sys.stdin.read()
child.send_signal(signal.SIGQUIT)
try:
    child.wait(timeout=5)
except subprocess.TimeoutExpired:
    child.kill()
    child.wait()
