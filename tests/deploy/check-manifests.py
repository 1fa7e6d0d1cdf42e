#!/usr/bin/env python3
"""Checks deploy/kubernetes/chartd.yaml offline against what chartd's stop and image need.

Usage: check-manifests.py MANIFEST IMAGE_VERSION

Kubernetes' own validation needs a cluster (kubectl's --dry-run=client asks the server for its
types); these are the facts a cluster would not catch anyway: the image's version is the
package's, the probes ask /healthz on chartd's port, the grace period outlasts the pause before
the stop and chartd's drain, the pods run as the image's user with a read-only root and no
capabilities, and the Service, autoscaler and disruption budget select the Deployment's pods.
Prints each fault and exits 1 when there is one.
"""
import sys

import yaml

PORT = 8650
USER_ID = 65532


def main(path, version):
    faults = []

    def check(ok, what):
        if not ok:
            faults.append(what)

    with open(path, encoding="utf-8") as stream:
        documents = [d for d in yaml.safe_load_all(stream) if d is not None]
    kinds = {d.get("kind"): d for d in documents}
    for kind in ("Deployment", "Service", "HorizontalPodAutoscaler", "PodDisruptionBudget"):
        check(kind in kinds, f"no {kind}")
    if faults:
        return faults

    deployment = kinds["Deployment"]
    spec = deployment["spec"]
    labels = spec["template"]["metadata"]["labels"]
    check(spec.get("replicas", 1) >= 2, "fewer than 2 replicas")
    check(spec["selector"]["matchLabels"].items() <= labels.items(),
          "the Deployment's selector does not match its pods")
    pod = spec["template"]["spec"]
    annotations = spec["template"]["metadata"].get("annotations", {})
    check(annotations.get("prometheus.io/scrape") == "true"
          and annotations.get("prometheus.io/path") == "/metrics"
          and annotations.get("prometheus.io/port") == str(PORT),
          f"no Prometheus annotations for /metrics on port {PORT}")
    context = pod.get("securityContext", {})
    check(context.get("runAsNonRoot") is True, "pods may run as root")
    check(context.get("runAsUser") == USER_ID, f"pods do not run as the image's user {USER_ID}")
    check(context.get("seccompProfile", {}).get("type") == "RuntimeDefault", "no RuntimeDefault seccomp profile")

    containers = pod["containers"]
    check(len(containers) == 1, "not exactly one container")
    container = containers[0]
    check(container["image"] == f"chartd:{version}",
          f"image {container['image']} is not chartd:{version}, the package's version")
    ports = {p.get("name"): p["containerPort"] for p in container.get("ports", [])}
    for probe_name in ("readinessProbe", "livenessProbe"):
        probe = container.get(probe_name, {}).get("httpGet", {})
        port = probe.get("port")
        check(probe.get("path") == "/healthz" and ports.get(port, port) == PORT,
              f"{probe_name} does not ask /healthz on port {PORT}")
    args = container.get("args", [])
    check("--listen" in args and args[args.index("--listen") + 1] == f"0.0.0.0:{PORT}",
          f"chartd does not listen on 0.0.0.0:{PORT}")
    drain = int(args[args.index("--drain-seconds") + 1]) if "--drain-seconds" in args else 10
    pause = container.get("lifecycle", {}).get("preStop", {}).get("sleep", {}).get("seconds", 0)
    grace = pod.get("terminationGracePeriodSeconds", 30)
    check(grace > pause + drain,
          f"terminationGracePeriodSeconds {grace} is not above the pause ({pause} s) and the drain ({drain} s)")
    security = container.get("securityContext", {})
    check(security.get("readOnlyRootFilesystem") is True, "the root is writable")
    check(security.get("allowPrivilegeEscalation") is False, "privilege escalation is allowed")
    check(security.get("capabilities", {}).get("drop") == ["ALL"], "capabilities are not all dropped")
    resources = container.get("resources", {})
    for part in ("requests", "limits"):
        check({"cpu", "memory"} <= resources.get(part, {}).keys(), f"no cpu and memory {part}")

    service = kinds["Service"]["spec"]
    check(service["selector"].items() <= labels.items(), "the Service selects no pod of the Deployment")
    check(any(ports.get(p.get("targetPort"), p.get("targetPort")) == PORT for p in service["ports"]),
          f"the Service does not send to port {PORT}")
    target = kinds["HorizontalPodAutoscaler"]["spec"]["scaleTargetRef"]
    check(target["kind"] == "Deployment" and target["name"] == deployment["metadata"]["name"],
          "the autoscaler scales another object")
    metrics = kinds["HorizontalPodAutoscaler"]["spec"].get("metrics", [])
    check(any(m.get("resource", {}).get("name") == "cpu" for m in metrics), "the autoscaler does not follow CPU")
    budget = kinds["PodDisruptionBudget"]["spec"]
    check(budget["selector"]["matchLabels"].items() <= labels.items(),
          "the disruption budget selects no pod of the Deployment")
    return faults


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    found = main(sys.argv[1], sys.argv[2])
    for fault in found:
        print(f"{sys.argv[1]}: {fault}")
    sys.exit(1 if found else 0)
