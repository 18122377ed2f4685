// Stand-in for the page until it is built: calls bootstrap over the bridge and shows the reply.
(function () {
  var out = document.getElementById("bootstrap");
  var bridge = window.__TALLYVANE__;
  if (!bridge) {
    out.textContent = "No bridge: this page must be shown by Tallyvane or its dev bridge.";
    out.className = "error";
    return;
  }
  bridge.invoke("bootstrap").then(
    function (reply) {
      out.textContent = JSON.stringify(reply, null, 2);
      document.body.setAttribute("data-bootstrap", "ok");
    },
    function (error) {
      out.textContent = "bootstrap failed: " + error.message;
      out.className = "error";
      document.body.setAttribute("data-bootstrap", "failed");
    });
})();
