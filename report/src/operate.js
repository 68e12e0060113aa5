// report.html of a tank in its plant (tssim-operate): placeholder.
const data = JSON.parse(document.getElementById("plant-data").textContent);
document.getElementById("app").textContent = data.title;
